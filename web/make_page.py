"""Puts the page together as one file: the template with its style, the
page's script and the compiled code (the WebAssembly inside it) written in,
and a Content-Security-Policy that lets exactly these run and nothing load."""
import base64
import hashlib
import sys


def digest(text):
    """The CSP source that allows this one inline text."""
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main(template_path, style_path, script_path, compiled_path, wasm_path, out_path):
    def read(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    style = read(style_path)
    with open(wasm_path, "rb") as f:
        wasm = base64.b64encode(f.read()).decode()
    # The page's script sets up Module before the compiled code reads it,
    # the WebAssembly given as its bytes, so that nothing is fetched.
    script = (
        read(script_path)
        + f'\nModule.wasmBinary = Uint8Array.from(atob("{wasm}"), (c) => c.charCodeAt(0));\n'
        + read(compiled_path)
    )
    # Nothing in either may end its element early.
    if "</script" in script.lower() or "</style" in style.lower():
        sys.exit("make_page: an inline text would close its element")
    policy = (
        "default-src 'none'; "
        f"script-src {digest(script)} 'wasm-unsafe-eval'; "
        f"style-src {digest(style)}; "
        "img-src 'none'; connect-src 'none'; font-src 'none'; media-src 'none'; "
        "object-src 'none'; frame-src 'none'; worker-src 'none'; child-src 'none'; "
        "form-action 'none'; base-uri 'none'"
    )
    page = read(template_path)
    for mark, text in (("@POLICY@", policy), ("@STYLE@", style), ("@SCRIPT@", script)):
        if page.count(mark) != 1:
            sys.exit(f"make_page: {mark} must stand once in the template")
        before, after = page.split(mark)
        page = before + text + after
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main(*sys.argv[1:])
