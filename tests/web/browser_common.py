"""What the browser scripts of the web tests share: headless Chromium with
the tests' flags, a failure that leaves a screenshot and the page behind,
waiting on a condition of a page, and the login through the form."""
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def start_chromium(extra_flags=()):
    profile = tempfile.mkdtemp(prefix="qvchrome-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1200,900",
                 "--user-data-dir=" + profile) + tuple(extra_flags):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def fail(driver, out, message):
    if driver is not None:
        driver.save_screenshot(os.path.join(out, "failure.png"))
        with open(os.path.join(out, "failure.html"), "w", encoding="utf-8") as page:
            page.write(driver.page_source)
    print("browser: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if check():
                return True
        except Exception:  # the page is being replaced
            pass
        time.sleep(0.1)
    return False


def log_in(driver, out, user, password):
    """Fills the login form of the page shown and waits for the lines page."""
    field = driver.find_element(By.ID, "login")
    field.clear()
    field.send_keys(user)
    driver.find_element(By.NAME, "password").send_keys(password)
    driver.find_element(By.ID, "auth_submit_button").click()
    if not wait_for(lambda: driver.find_elements(By.LINK_TEXT, "ВЫЙТИ"), 30):
        fail(driver, out, "no lines page after the login")
