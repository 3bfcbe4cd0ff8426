#!/usr/bin/env python3
"""The web page in headless Chromium, opened from file:// and used through its
labelled controls as a person would, in one browser session: each answer is
compared with what velmor and velmor-decode themselves say of the same files.

Usage: page_test.py SOURCE_DIR VELMOR VELMOR_DECODE
Exits 77 (skipped) when Emscripten, Chromium, its driver or Selenium is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIPPED)


SOURCE, VELMOR, DECODE = (os.path.abspath(path) for path in sys.argv[1:4])
for program in ("emcc", "chromium", "chromedriver"):
    if shutil.which(program) is None:
        skip(f"{program} is not installed")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_checks import Checks  # noqa: E402
from page_files import make_files  # noqa: E402


def build_page():
    """Builds the page with the web preset; its path."""
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    if not os.path.exists(os.path.join(SOURCE, "build/web/build.ninja")):
        subprocess.run(["cmake", "--preset", "web"], cwd=SOURCE, env=env, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "web"], cwd=SOURCE, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(SOURCE, "build/web/velmor.html")


def start_browser(profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,900"):
        options.add_argument(flag)
    # Chromium will not start as root without it; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def main():
    page = build_page()
    size = os.path.getsize(page)
    work = tempfile.mkdtemp(prefix="velmor-web-")
    try:
        files = make_files(work, VELMOR, DECODE)
        downloads = os.path.join(work, "downloads")
        os.mkdir(downloads)
        driver = start_browser(os.path.join(work, "profile"), downloads)
        try:
            checks = Checks(driver, files, downloads, VELMOR, DECODE)
            opened = time.monotonic()
            driver.get("file://" + page)
            WebDriverWait(driver, 10).until(
                lambda d: d.find_element(By.ID, "loading").get_attribute("hidden") is not None)
            ready = time.monotonic() - opened
            checks.run_all()
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checks.check(size < 1_500_000, f"velmor.html is {size} bytes, not under 1.5 MB")
    print(f"velmor.html: {size} bytes; ready {ready:.2f} s after opening")
    for line in checks.figures:
        print(line)
    print(f"{checks.passed} passed, {len(checks.failures)} failed")
    for failure in checks.failures:
        print("FAILED:", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
