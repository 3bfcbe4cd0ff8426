// The page's script: it reads the files the user chooses, hands their bytes
// to the compiled Velmor code and shows what that code returns. Every rule,
// message and format is the compiled code's; the words of the page itself
// stand in the page.
"use strict";

// The compiled code's slots for the bytes it is given (PageSlot in web_text.h).
const SHEET_SLOT = 0;
const KEY_SLOT = 1;
const NAME_SLOT = 2;
const RANDOM_SLOT = 3;
// Enough of the browser's random bytes for any new key: each table takes
// about 510 two-byte draws.
const RANDOM_BYTES = 16384;

const byId = (id) => document.getElementById(id);
const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder("utf-8");

// Copies `bytes` into one of the compiled code's slots.
function fill(slot, bytes) {
  const at = Module._velmor_slot(slot, bytes.length);
  Module.HEAPU8.set(bytes, at);
}

// The results of the last call, as bytes.
function results() {
  const all = [];
  const count = Module._velmor_result_count();
  for (let index = 0; index < count; ++index) {
    const at = Module._velmor_result_data(index);
    all.push(Module.HEAPU8.slice(at, at + Module._velmor_result_size(index)));
  }
  return all;
}

const text = (bytes) => fromUtf8.decode(bytes);

// Shows `words` in the element `id`, or hides it when there are none.
function say(id, words) {
  const element = byId(id);
  element.textContent = words;
  element.hidden = words === "";
}

// Points the link `id` at `bytes`, offered under `name`; the last file it
// offered is let go.
function offer(id, bytes, name) {
  const link = byId(id);
  if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = name;
}

// Runs `task` for the part `id` of the page, which is busy until it ends.
function working(id, task) {
  return async () => {
    const part = byId(id);
    part.setAttribute("aria-busy", "true");
    try {
      await task();
    } finally {
      part.setAttribute("aria-busy", "false");
    }
  };
}

async function bytesOf(file) {
  return new Uint8Array(await file.arrayBuffer());
}

// The league key: the tables every part of the page reads and writes with.
async function chooseKey() {
  const file = byId("league-key").files[0];
  fill(KEY_SLOT, file ? await bytesOf(file) : new Uint8Array(0));
  fill(NAME_SLOT, utf8.encode(file ? file.name : ""));
  const refused = Module._velmor_use_key() !== 0;
  const [words] = results().map(text);
  byId("key-check").textContent = refused ? "" : words;
  say("key-refusal", refused ? words : "");
}

function makeKey() {
  fill(RANDOM_SLOT, crypto.getRandomValues(new Uint8Array(RANDOM_BYTES)));
  const status = Module._velmor_make_key();
  const [key, check, name] = results();
  if (status !== 0) {
    say("key-refusal", text(key));
    return;
  }
  byId("new-key-check").textContent = text(check);
  offer("download-key", key, text(name));
  byId("new-key").hidden = false;
}

async function checkAndEncode() {
  const file = byId("team-sheet").files[0];
  byId("sheet-needed").hidden = Boolean(file);
  byId("encoded").hidden = true;
  if (!file) return;
  fill(SHEET_SLOT, await bytesOf(file));
  fill(NAME_SLOT, utf8.encode(file.name));
  const seed = crypto.getRandomValues(new Uint32Array(2));
  const status = Module._velmor_check_and_encode(byId("no-check").checked ? 1 : 0, seed[0], seed[1]);
  const [report, encoded, name, words] = results();
  if (status === 2) {
    byId("report").textContent = "";
    say("sheet-words", text(report));
    return;
  }
  byId("report").textContent = text(report);
  say("sheet-words", text(words));
  if (status === 0) {
    offer("download-encoded", encoded, text(name));
    byId("encoded").hidden = false;
  }
}

async function decode() {
  const file = byId("encoded-sheet").files[0];
  byId("encoded-needed").hidden = Boolean(file);
  byId("decoded-link").hidden = true;
  if (!file) return;
  fill(SHEET_SLOT, await bytesOf(file));
  fill(NAME_SLOT, utf8.encode(file.name));
  const status = Module._velmor_decode();
  const [shown, bytes, name, words] = results();
  if (status === 2) {
    byId("decoded").textContent = "";
    say("decode-words", text(shown));
    return;
  }
  byId("decoded").textContent = text(shown);
  say("decode-words", text(words));
  if (status === 0) {
    offer("download-decoded", bytes, text(name));
    byId("decoded-link").hidden = false;
  }
}

// One row of the round's table: the file, and what the check says of it,
// which opens to show the file's section.
function roundRow(name, words, section) {
  const row = document.createElement("tr");
  const file = document.createElement("td");
  file.textContent = name;
  const outcome = document.createElement("td");
  const details = document.createElement("details");
  const summary = document.createElement("summary");
  summary.textContent = words;
  const pre = document.createElement("pre");
  pre.textContent = section;
  details.append(summary, pre);
  outcome.append(details);
  row.append(file, outcome);
  return row;
}

async function checkRound() {
  const files = Array.from(byId("round").files);
  byId("round-needed").hidden = files.length > 0;
  byId("round-result").hidden = true;
  say("round-words", "");
  if (files.length === 0) return;
  Module._velmor_round_start();
  for (const file of files) {
    fill(SHEET_SLOT, await bytesOf(file));
    fill(NAME_SLOT, utf8.encode(file.name));
    Module._velmor_round_add();
  }
  const status = Module._velmor_round_check();
  const all = results();
  if (status < 0) {
    say("round-words", text(all[0]));
    return;
  }
  const body = byId("round-table").tBodies[0];
  body.replaceChildren();
  for (let at = 0; at + 3 <= files.length * 3; at += 3) {
    body.append(roundRow(text(all[at]), text(all[at + 1]), text(all[at + 2])));
  }
  byId("round-totals").textContent = text(all[files.length * 3]);
  const csv = all[files.length * 3 + 2];
  if (csv) offer("download-table", csv, "round.csv");
  byId("round-csv").hidden = !csv;
  byId("round-result").hidden = false;
}

// A sheet dropped anywhere on the page is taken as the team sheet.
function takeDrop(event) {
  event.preventDefault();
  if (!event.dataTransfer || event.dataTransfer.files.length === 0) return;
  const chooser = byId("team-sheet");
  const one = new DataTransfer();
  one.items.add(event.dataTransfer.files[0]);
  chooser.files = one.files;
  byId("sheet-needed").hidden = true;
}

function ready() {
  Module._velmor_version();
  byId("version").textContent = text(results()[0]);
  for (const control of document.querySelectorAll("input, button")) control.disabled = false;
  byId("league-key").addEventListener("change", working("key-part", chooseKey));
  byId("make-key").addEventListener("click", makeKey);
  byId("check-and-encode").addEventListener("click", working("sheet-part", checkAndEncode));
  byId("decode").addEventListener("click", working("decode-part", decode));
  byId("check-round").addEventListener("click", working("round-part", checkRound));
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", takeDrop);
  chooseKey();
  byId("loading").hidden = true;
}

var Module = { onRuntimeInitialized: ready };
