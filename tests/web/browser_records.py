#!/usr/bin/python3
"""Drives headless Chromium through the records of a running qvhttp: logs in
through the login form, sends the query form for one day, checks the rows of
records pages 1, 3 and 1, clicks a row's play image and waits until
jPlayer's <audio> knows the recording's length and plays it. Screenshots of
each step go to the output folder.

usage: browser_records.py URL USER PASSWORD DAY ROWS1 ROWS3 SECONDS OUTDIR
DAY is "dd.mm.yyyy"; ROWS1 and ROWS3 the rows expected on pages 1 and 3;
SECONDS the length of the first row's recording. Writes OUTDIR/duration with
the length the player reported and exits 0 when every step was seen, 1 with
a message otherwise.
"""
import os
import sys

from selenium.webdriver.common.by import By

from browser_common import fail, log_in, start_chromium, wait_for


def play_images(driver):
    return driver.find_elements(By.CSS_SELECTOR, "img[src$='/play.bmp']")


def expect_rows(driver, out, page, rows, shot):
    if not wait_for(lambda: len(play_images(driver)) == rows, 60):
        fail(driver, out, "page %d shows %d rows, not %d" % (page, len(play_images(driver)), rows))
    driver.save_screenshot(os.path.join(out, shot))


def main():
    if len(sys.argv) != 9:
        print(__doc__, file=sys.stderr)
        return 2
    url, user, password, day, rows1, rows3, seconds, out = sys.argv[1:]
    rows1, rows3, seconds = int(rows1), int(rows3), float(seconds)
    driver = start_chromium(["--autoplay-policy=no-user-gesture-required"])
    try:
        driver.get(url)
        log_in(driver, out, user, password)

        driver.get(url + "new")
        for name, value in (("date1", day + " 00:00:00"), ("date2", day + " 23:59:59")):
            box = driver.find_element(By.NAME, name)
            box.clear()
            box.send_keys(value)
        driver.save_screenshot(os.path.join(out, "1-query.png"))
        driver.find_element(By.CSS_SELECTOR, "input[type='submit']").click()
        expect_rows(driver, out, 1, rows1, "2-page1.png")
        driver.find_element(By.CSS_SELECTOR, "a[href='/records/3']").click()
        expect_rows(driver, out, 3, rows3, "3-page3.png")
        driver.find_element(By.CSS_SELECTOR, "a[href='/records/1']").click()
        expect_rows(driver, out, 1, rows1, "4-page1-again.png")

        play_images(driver)[0].click()
        audio = "var a = document.querySelector('#jpId audio'); "

        def length_known():
            d = driver.execute_script(audio + "return a && isFinite(a.duration) ? a.duration : 0;")
            return d and d > 0
        if not wait_for(length_known, 60):
            fail(driver, out, "the player never learnt the recording's length")
        duration = driver.execute_script(audio + "return a.duration;")
        with open(os.path.join(out, "duration"), "w") as seen:
            seen.write("%.3f\n" % duration)
        if abs(duration - seconds) > 0.5:
            fail(driver, out, "the player reports %.3f s, not %.3f s" % (duration, seconds))
        if not wait_for(lambda: driver.execute_script(audio + "return a.currentTime;") > 0.3, 60):
            fail(driver, out, "the recording does not play (currentTime stays %s)" %
                 driver.execute_script(audio + "return a.currentTime;"))
        driver.save_screenshot(os.path.join(out, "5-playing.png"))
        return 0
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
