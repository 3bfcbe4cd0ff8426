"""What the page test does through the page's labelled controls, and what it
compares each answer with."""
import os
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from page_files import encode, run

# How long a check of a large sheet or a round may take here, in seconds:
# far above what it takes, so that a loaded machine does not fail it.
SLOW = 10.0


class Checks:
    def __init__(self, driver, files, downloads, velmor, decode):
        self.driver = driver
        self.files = files
        self.folder = files["folder"]
        self.downloads = downloads
        self.velmor = velmor
        self.decode = decode
        self.passed = 0
        self.failures = []
        self.figures = []

    def check(self, fine, what):
        if fine:
            self.passed += 1
        else:
            self.failures.append(what)

    def same(self, got, want, what):
        self.check(got == want, f"{what}:\n  got  {got!r}\n  want {want!r}")

    # The controls, found by their accessible names as a person finds them.
    def labelled(self, label):
        for element in self.driver.find_elements(By.CSS_SELECTOR, "[id]"):
            if element.get_attribute("aria-label") == label:
                return element
        target = self.driver.find_element(By.XPATH, f'//label[normalize-space()="{label}"]')
        return self.driver.find_element(By.ID, target.get_attribute("for"))

    def button(self, name):
        return self.driver.find_element(By.XPATH, f'//button[normalize-space()="{name}"]')

    def link(self, name):
        return self.driver.find_element(By.XPATH, f'//a[normalize-space()="{name}"]')

    def settled(self, part):
        """Waits until the part `part` of the page has done its work."""
        WebDriverWait(self.driver, SLOW).until(
            lambda d: d.find_element(By.ID, part).get_attribute("aria-busy") == "false")

    def press(self, name, part):
        self.button(name).click()
        self.settled(part)

    def choose(self, label, *names):
        chooser = self.labelled(label)
        chooser.clear()
        chooser.send_keys("\n".join(os.path.join(self.folder, name) for name in names))

    def text_of(self, element_id):
        return self.driver.find_element(By.ID, element_id).get_attribute("textContent")

    def shown(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()

    def download(self, name):
        """Clicks the link `name`; the bytes of the file it gives and its name."""
        for old in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, old))
        link = self.link(name)
        file_name = link.get_attribute("download")
        link.click()
        path = os.path.join(self.downloads, file_name)
        WebDriverWait(self.driver, 10).until(lambda _: os.path.exists(path))
        time.sleep(0.2)
        with open(path, "rb") as f:
            return f.read(), file_name

    def decoded(self, data, tables=None):
        """velmor-decode's text for the encoded `data`."""
        path = os.path.join(self.folder, "given.enc")
        with open(path, "wb") as f:
            f.write(data)
        args = [self.decode] + (["--tables", tables] if tables else []) + ["given.enc"]
        return run(args, self.folder)[1]

    def check_sheet(self, sheet, tables=None):
        self.choose("Team sheet", sheet["name"])
        box = self.labelled("Encode without checking")
        if box.is_selected() != sheet["no_check"]:
            box.click()
        self.press("Check and encode", "sheet-part")
        report = self.labelled("Report").get_attribute("textContent").split("\n")
        self.same(report, sheet["report"], f"report of {sheet['name']}")
        if sheet["refused"]:
            self.check(not self.shown("download-encoded"), f"{sheet['name']} offered a file")
            self.same(self.text_of("sheet-words"), sheet["words"], f"words on {sheet['name']}")
            return
        data, name = self.download("Download encoded sheet")
        self.same(name, sheet["output"], "encoded file's name")
        own = os.path.join(self.folder, "ref-" + sheet["output"])
        with open(own, "rb") as f:
            self.same(self.decoded(data, tables), self.decoded(f.read(), tables),
                      f"{sheet['name']} decoded from the page's file")

    def team_manager(self):
        for sheet in self.files["sheets"]:
            self.check_sheet(sheet)
        # A sheet dropped on the page is the team sheet.
        team = self.files["sheets"][0]
        if self.labelled("Encode without checking").is_selected():
            self.labelled("Encode without checking").click()
        with open(os.path.join(self.folder, team["name"]), "rb") as f:
            data = list(f.read())
        self.driver.execute_script(
            "const drop = new DataTransfer();"
            "drop.items.add(new File([new Uint8Array(arguments[0])], arguments[1]));"
            "document.body.dispatchEvent(new DragEvent('drop',"
            " {dataTransfer: drop, bubbles: true, cancelable: true}));", data, "dropped.txt")
        self.press("Check and encode", "sheet-part")
        report = self.labelled("Report").get_attribute("textContent").split("\n")
        self.same(report, team["report"], "report of a dropped sheet")
        self.same(self.link("Download encoded sheet").get_attribute("download"), "dropped.enc",
                  "a dropped sheet's encoded name")

    def decoding(self):
        self.choose("Encoded sheet", "ref-team.enc")
        self.press("Decode", "decode-part")
        data, _ = self.download("Download decoded sheet")
        _, want, _ = run([self.decode, "ref-team.enc"], self.folder)
        self.same(data, want, "decoded sheet's bytes")
        self.same(self.labelled("Decoded sheet").get_attribute("textContent"),
                  want.decode("cp437").replace("\r\n", "\n").rstrip("\n"), "decoded sheet shown")
        self.choose("Encoded sheet", "damaged.enc")
        self.press("Decode", "decode-part")
        self.same(self.text_of("decode-words"), self.files["damaged_words"], "damaged file")
        self.check(not self.shown("download-decoded"), "a damaged file offered a download")

    def keys(self):
        self.choose("League key", "bad.tab")
        self.settled("key-part")
        self.same(self.text_of("key-refusal"), self.files["bad_key_words"], "refused key")
        self.button("Make a league key").click()
        data, name = self.download("Download league key")
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)
        _, want, _ = run([self.decode, "--key-check", name], self.folder)
        self.same(self.text_of("new-key-check"), want.decode().strip(), "new key's check value")
        self.choose("League key", name)
        self.settled("key-part")
        self.same(self.text_of("key-check"), want.decode().strip(), "chosen key's check value")
        # The page's file under the new key reads back as velmor's own does.
        team = dict(self.files["sheets"][0], output="team.enc")
        encode(self.velmor, self.folder, "team.txt", "ref-team.enc", name)
        self.check_sheet(team, name)
        return name

    def round(self, key):
        """A round under the league key: legal, with errors, refused, under
        the wrong key, damaged; compared with velmor-decode --check."""
        names = []
        for sheet, enc in (("team.txt", "r-1.enc"), ("errors.txt", "r-2.enc"),
                           ("fatal.txt", "r-3.enc"), ("long-team.txt", "r-5.enc")):
            data = encode(self.velmor, self.folder, sheet, enc,
                          None if enc == "r-5.enc" else key)
            names.append(enc)
        with open(os.path.join(self.folder, "r-1.enc"), "rb") as f:
            good = f.read()
        with open(os.path.join(self.folder, "r-4.enc"), "wb") as f:
            f.write(good[:30] + b"x" + good[31:])
        names.append("r-4.enc")
        self.choose("Round", *reversed(names))
        self.press("Check the round", "round-part")
        _, out, _ = run([self.decode, "--tables", key, "--check"] + sorted(names), self.folder)
        summary = out.decode("cp437").split("\r\n")[-len(names) - 2:-1]
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#round-table tbody tr")
        got = []
        for row in rows:
            cells = row.find_elements(By.TAG_NAME, "td")
            words = cells[1].find_element(By.TAG_NAME, "summary").get_attribute("textContent")
            got.append(cells[0].get_attribute("textContent") + ": " + words)
        got.append(self.text_of("round-totals"))
        self.same(got, summary, "round's table")
        self.check("wrong tables?" in got[4] and "not decoded" in got[3], "round's outcomes")
        # The table as velmor-decode --check --csv writes it.
        _, csv, _ = run([self.decode, "--tables", key, "--check", "--csv"] + sorted(names),
                        self.folder)
        self.same(self.download("Download table")[0], csv, "round's CSV table")
        # Plain decoding under the wrong key fails as velmor-decode -o does.
        _, _, err = run([self.decode, "--tables", key, "-o", "wrong.txt", "r-5.enc"], self.folder)
        self.choose("Encoded sheet", "r-5.enc")
        self.press("Decode", "decode-part")
        self.same(self.text_of("decode-words"), err.decode().split("\n")[0], "wrong key's words")
        self.check(not self.shown("download-decoded"), "the wrong key offered a decoded file")
        # A row opens to show its section.
        rows[1].find_element(By.TAG_NAME, "summary").click()
        section = rows[1].find_element(By.TAG_NAME, "pre").get_attribute("textContent")
        self.check("*ERROR*" in section and rows[1].find_element(By.TAG_NAME, "pre").is_displayed(),
                   "a row's section")

    def timing(self, key):
        """The figures: a 1 MB sheet checked and encoded, a round of 30 sheets."""
        with open(os.path.join(self.folder, "team.txt"), "rb") as f:
            team = f.read()
        with open(os.path.join(self.folder, "big.txt"), "wb") as f:
            f.write(team * (1_000_000 // len(team) + 1))
        self.choose("Team sheet", "big.txt")
        started = time.monotonic()
        self.press("Check and encode", "sheet-part")
        self.check(self.shown("download-encoded"), "the 1 MB sheet offered no file")
        took = time.monotonic() - started
        self.figures.append(f"1 MB sheet checked and encoded: {took:.2f} s")
        self.check(took < SLOW, "the 1 MB sheet took too long")
        names = []
        for number in range(30):
            name = f"t-{number:02}.enc"
            encode(self.velmor, self.folder, "team.txt", name, key)
            names.append(name)
        self.choose("Round", *names)
        started = time.monotonic()
        self.press("Check the round", "round-part")
        took = time.monotonic() - started
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#round-table tbody tr")
        self.same(len(rows), 30, "rows of the round of 30")
        self.figures.append(f"round of 30 sheets checked: {took:.2f} s")
        self.check(took < SLOW, "the round of 30 took too long")

    def for_people(self):
        """No sideways scroll at 360 pixels, with every part shown."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 360, "height": 800, "deviceScaleFactor": 1,
                                     "mobile": True})
        time.sleep(0.3)
        wide = self.driver.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        self.check(wide[0] <= wide[1], f"sideways scroll at 360 pixels: {wide}")
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        version = self.text_of("version")
        _, out, _ = run([self.velmor, "--version"], self.folder)
        self.same(version.lower(), out.decode().strip(), "version")

    def nothing_requested(self):
        entries = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        self.same(entries, [], "requests the page made")
        errors = [entry for entry in self.driver.get_log("browser")
                  if entry["level"] in ("SEVERE", "ERROR")]
        self.same(errors, [], "console errors")

    def run_all(self):
        self.team_manager()
        self.decoding()
        key = self.keys()
        self.round(key)
        self.timing(key)
        self.for_people()
        self.nothing_requested()
