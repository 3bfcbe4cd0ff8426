"""The files the page test chooses, and what velmor and velmor-decode
themselves say of them: every file lies in one folder and is named bare, as
the page knows a file only by its name."""
import os
import subprocess

# The sheets the team manager's part checks: name, bytes, whether /N.
SHEETS = [
    ("team.txt", None, False),
    ("errors.txt", None, False),
    ("fatal.txt", b"ROSSI,P,6\r\nBIANCHI,D,99999\r\nVERDI,C,7\r\n", False),
    ("long.txt", b"ROSSI,P,6\r\n" + b"X" * 40000 + b"\r\nVERDI,C,7\r\n", False),
    ("plain.txt", b"any text, not a sheet\r\n\x82\x8a\r\n", True),
]


def run(args, folder, stdin=b"", tables=None):
    """Runs a program in `folder`: its exit status, output and error output."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("VELMOR_TABLES", None)
    if tables:
        env["VELMOR_TABLES"] = tables
    done = subprocess.run(args, cwd=folder, input=stdin, capture_output=True, env=env,
                          timeout=60)
    return done.returncode, done.stdout, done.stderr


def velmor_job(velmor, folder, sheet, output, no_check=False, tables=None):
    """velmor's job on `sheet`: its report from "mumble mumble" on as text
    lines, and the first line it writes on standard error."""
    answers = f"{sheet}\n{output}\nn".encode()
    _, out, err = run([velmor] + (["/N"] if no_check else []), folder, answers, tables)
    text = out.decode("cp437")
    start = text.index("mumble mumble.......")
    end = text.find(".........Yeah!")
    report = text[start:end + len(".........Yeah!")] if end >= 0 else text[start:]
    lines = report.split("\r\n")
    while lines and lines[-1] in ("", " ") and end < 0:
        lines.pop()
    return lines, err.decode().split("\n")[0]


def encode(velmor, folder, sheet, output, tables=None):
    """The encoded file velmor writes for `sheet`."""
    velmor_job(velmor, folder, sheet, output, tables=tables)
    with open(os.path.join(folder, output), "rb") as f:
        return f.read()


def make_files(folder, velmor, decode):
    """Writes the sheets into `folder`; their names and velmor's reports."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    made = {"folder": folder, "sheets": []}
    for name, data, no_check in SHEETS:
        if data is None:
            with open(os.path.join(source, name), "rb") as f:
                data = f.read()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        output = name.rsplit(".", 1)[0] + ".enc"
        report, words = velmor_job(velmor, folder, name, "ref-" + output, no_check)
        made["sheets"].append(
            {"name": name, "no_check": no_check, "report": report, "words": words,
             "output": output, "refused": ".........Yeah!" not in report})
    # A key velmor refuses, and what it says of it.
    with open(os.path.join(folder, "bad.tab"), "w") as f:
        f.write("1 2 3\n")
    _, _, err = run([velmor], folder, b"", "bad.tab")
    made["bad_key_words"] = err.decode().split("\n")[0]
    # An encoded file with a digit gone, and velmor-decode's word on it.
    with open(os.path.join(folder, "ref-team.enc"), "rb") as f:
        good = f.read()
    with open(os.path.join(folder, "damaged.enc"), "wb") as f:
        f.write(good[:50] + b"x" + good[51:])
    _, _, err = run([decode, "-o", "damaged.txt", "damaged.enc"], folder)
    made["damaged_words"] = err.decode().split("\n")[0]
    # A sheet long enough to tell the wrong tables by.
    with open(os.path.join(source, "team.txt"), "rb") as f:
        team = f.read()
    with open(os.path.join(folder, "long-team.txt"), "wb") as f:
        f.write(team * 4)
    return made
