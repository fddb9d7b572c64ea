#!/usr/bin/python3
"""Drives headless Chromium through the web interface of a running qvhttp:
logs in through the login form, waits on the lines page, then waits until
the EXT cell of a line shows a number (ln.js fills it from /test.php), and
logs out. Screenshots of each step go to the output folder.

usage: browser_lines.py URL USER PASSWORD LINE NUMBER OUTDIR
Writes OUTDIR/ready once the lines page is shown (the caller then starts
the calls) and exits 0 when every step was seen, 1 with a message otherwise.
With NUMBER "busy" it waits instead until any line whose name begins with
LINE is marked busy, and notes that line's name in OUTDIR/busy.
"""
import os
import sys

from selenium.webdriver.common.by import By

from browser_common import fail, log_in, start_chromium, wait_for


def logout(driver, out, url):
    driver.find_element(By.LINK_TEXT, "ВЫЙТИ").click()
    if not wait_for(lambda: driver.find_elements(By.ID, "login"), 30):
        fail(driver, out, "the exit did not lead back to the login page")
    driver.save_screenshot(os.path.join(out, "4-logged-out.png"))
    driver.get(url + "lines")
    if driver.find_elements(By.LINK_TEXT, "ВЫЙТИ"):
        fail(driver, out, "the lines page is still shown after the exit")


def main():
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    url, user, password, line, number, out = sys.argv[1:]
    driver = start_chromium()
    try:
        driver.get(url)
        field = driver.find_element(By.ID, "login")
        if field.get_attribute("value") != "Administrator":
            fail(driver, out, "the login field does not offer Administrator")
        driver.save_screenshot(os.path.join(out, "1-login.png"))
        log_in(driver, out, user, password)
        driver.save_screenshot(os.path.join(out, "2-lines.png"))
        with open(os.path.join(out, "ready"), "w") as ready:
            ready.write("ready\n")
        if number == "busy":
            found = []

            def busy_line():
                for row in driver.find_elements(By.CSS_SELECTOR, "tr.busy"):
                    name = row.find_elements(By.TAG_NAME, "td")[1].text.strip()
                    if name.startswith(line):
                        found.append(name)
                        return True
                return False
            if not wait_for(busy_line, 120):
                fail(driver, out, "no line beginning with " + line + " was shown busy")
            with open(os.path.join(out, "busy"), "w", encoding="utf-8") as seen:
                seen.write(found[0] + "\n")
            driver.save_screenshot(os.path.join(out, "3-busy.png"))
            logout(driver, out, url)
            return 0
        if driver.find_element(By.ID, line + "col1").text.strip() != line:
            fail(driver, out, "the line's name cell does not show " + line)

        def shows_number():
            return driver.find_element(By.ID, line + "col3").text.strip() == number
        if not wait_for(shows_number, 120):
            fail(driver, out, "the EXT cell of " + line + " never showed " + number)
        driver.save_screenshot(os.path.join(out, "3-busy.png"))
        direction = driver.find_element(By.ID, line + "col4").text.strip()
        with open(os.path.join(out, "direction"), "w", encoding="utf-8") as seen:
            seen.write(direction + "\n")

        if driver.find_element(By.ID, line + "col3").find_element(By.XPATH, "..").get_attribute("class") != "busy":
            fail(driver, out, "the row of " + line + " is not marked busy")

        # The call ends: ln.js empties the cells again.
        if not wait_for(lambda: driver.find_element(By.ID, line + "col3").text.strip() == "", 60):
            fail(driver, out, "the EXT cell of " + line + " was not emptied after the call")
        logout(driver, out, url)
        return 0
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
