#!/usr/bin/python3
"""Converts folders on the web page in headless Chromium and compares the
mailboxes it offers with those of the native build, byte for byte.

The page is served on 127.0.0.1 by a server this test starts and stops, and
opened once more straight from the disk. Through the page's file input go
the sample folder, the mail reader tests' generated folders, folders whose
names the program cuts or that are written in Japanese, and a file that is
not a folder; each mailbox is downloaded by its link and again from the zip
of all of them. A 1 GiB sparse folder then converts from the disk with the
page's processes staying within MEMORY_BOUND_MIB. A screenshot of the
finished page is left in the page's directory as page.png.

With the option "label the text as Shift_JIS" set, every download and the
zip are the native tavro-charset's copy of the mailbox.

A dropped file converts as a picked one does, and a mailbox without a
separator line, which has no message to label, is offered as it is.

In a window of its own the page then takes five folders, one of them not
a folder, and a few more: each card must say its state, and a finished
one the message count and size of the file its link downloads (see
check_cards). Screenshots of the empty page, of that run and of its
failed card are left beside page.png.

Usage: page_test.py PAGE_DIRECTORY NATIVE_TAVRO NATIVE_TAVRO_CHARSET
"""

import base64
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HERE = os.path.dirname(os.path.abspath(__file__))
# The folder generator is imported from the source tree, which gets no
# __pycache__ of it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "mbox_readers"))
import folders  # noqa: E402
from offline_proxy import OfflineProxy  # noqa: E402

SAMPLE = os.path.join(HERE, "..", "..", "examples", "SAMPLE.MBX")
GIB = 1024 * 1024 * 1024
# The most resident memory any one of the browser's processes may reach
# while the page converts the 1 GiB folder: the module's 16 MiB, one read
# piece at a time, and the browser's own need, far below the folder.
MEMORY_BOUND_MIB = 300
TIME_LIMIT = 600
FINISHED = ("done", "failed", "replaced")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def native_mailbox(tavro, folder_bytes, scratch):
    """The mailbox the native build writes for the folder's bytes."""
    work = tempfile.mkdtemp(dir=scratch)
    with open(os.path.join(work, "F.MBX"), "wb") as f:
        f.write(folder_bytes)
    subprocess.run([tavro, "F"], cwd=work, check=True, capture_output=True)
    with open(os.path.join(work, "F"), "rb") as f:
        mailbox = f.read()
    shutil.rmtree(work)
    return mailbox


def charset_copy(tavro_charset, mailbox, scratch):
    """The native tavro-charset's copy of the mailbox (read from a file, as
    it reads standard input only from one)."""
    path = os.path.join(scratch, "mailbox")
    with open(path, "wb") as f:
        f.write(mailbox)
    with open(path, "rb") as f:
        copy = subprocess.run([tavro_charset], stdin=f, capture_output=True, check=True).stdout
    os.remove(path)
    return copy


class Server:
    """The page's directory on 127.0.0.1, with a log of the paths asked for;
    with `wasm_delay`, the module is sent that many seconds late, as from a
    slow disk."""

    def __init__(self, directory, wasm_delay=0):
        self.paths = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def do_GET(self):
                if self.path.endswith(".wasm"):
                    time.sleep(wasm_delay)
                super().do_GET()

            def log_message(self, *args):
                server.paths.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=directory))
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.httpd.server_port}/index.html"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


def browser(profile, downloads, server=None):
    """Headless Chromium, kept off the network: every request but those for
    the page's server goes to an OfflineProxy of its own, which refuses it,
    and the browser's background requests are switched off as far as its
    switches go. End it with close_browser."""
    proxy = OfflineProxy()
    own = ";" + urllib.parse.urlsplit(server.url).netloc if server else ""
    net_log = os.path.join(profile, "net-log.json")
    options = webdriver.ChromeOptions()
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 f"--proxy-server=http://{proxy.address}", f"--proxy-bypass-list=<-loopback>{own}",
                 f"--log-net-log={net_log}",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--disable-domain-reliability",
                 "--disable-client-side-phishing-detection", "--metrics-recording-only",
                 "--no-default-browser-check", "--no-pings",
                 f"--user-data-dir={profile}", "--window-size=1000,1400"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium does not start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    chromium = shutil.which("chromium")
    if chromium:
        options.binary_location = chromium
    service = Service(executable_path=shutil.which("chromedriver"))
    try:
        driver = webdriver.Chrome(options=options, service=service)
    except BaseException:
        proxy.stop()
        raise
    driver.offline_proxy, driver.net_log = proxy, net_log
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def close_browser(driver):
    """Ends the browser and its proxy; fails when the page or its worker
    asked the proxy for anything, and lists what the browser asked for of
    its own accord (all refused)."""
    driver.quit()
    driver.offline_proxy.stop()
    try:
        from_page, browsers_own = driver.offline_proxy.refused_by_initiator(driver.net_log)
    except (OSError, ValueError, KeyError) as e:
        # Without the log nothing tells them apart: each counts as the page's.
        from_page, browsers_own = driver.offline_proxy.refused, []
        print(f"the browser's net log cannot be read ({e!r})", flush=True)
    check(not from_page, "the page and its worker ask for nothing beyond the page's server"
          f" (refused: {[' '.join(r) for r in from_page]})")
    for request in sorted(set(browsers_own)):
        print(f"     refused, the browser's own: {request.method} {request.target.split('?')[0]}",
              flush=True)


def descendants(pid):
    """The processes started, directly or not, by the process `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def peak_memory_mib(driver):
    """The highest peak resident size among the browser's processes."""
    peak = 0
    for pid in descendants(driver.service.process.pid):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) // 1024)
        except OSError:
            pass
    return peak


def convert(driver, paths):
    """Picks the files through the page's file input (none: files given to
    the page otherwise) and waits until every job on the page has finished;
    returns the jobs as the page shows them."""
    if paths:
        driver.find_element(By.ID, "files").send_keys("\n".join(paths))
    deadline = time.time() + TIME_LIMIT
    while True:
        states = driver.execute_script(
            "return Array.from(document.querySelectorAll('.job'), e => e.dataset.state)")
        pending = driver.execute_script("return document.body.dataset.pending")
        if len(states) >= len(paths) and all(s in FINISHED for s in states) and pending == "0":
            break
        if time.time() > deadline:
            raise RuntimeError(f"the page did not finish: {states}")
        time.sleep(0.2)
    return driver.execute_script("""
        return Array.from(document.querySelectorAll('.job'), e => ({
          title: e.querySelector('h2').textContent,
          state: e.dataset.state,
          progress: e.querySelector('progress').value,
          messages: Array.from(e.querySelectorAll('.messages li'), li => ({
            ja: li.querySelector('.ja').textContent,
            en: (li.querySelector('.en') || {textContent: ''}).textContent})),
          download: (e.querySelector('a.download') || {download: null}).download,
        }))""")


def download(driver, downloads, selector, name):
    """Clicks the link and returns the bytes of the file it downloads."""
    target = os.path.join(downloads, name)
    if os.path.exists(target):
        os.remove(target)
    driver.find_element(By.CSS_SELECTOR, selector).click()
    deadline = time.time() + TIME_LIMIT
    while not os.path.exists(target) or os.path.exists(target + ".crdownload"):
        if time.time() > deadline:
            raise RuntimeError(f"{name} was not downloaded")
        time.sleep(0.1)
    time.sleep(0.2)
    with open(target, "rb") as f:
        return f.read()


def wait_until_answered(driver):
    deadline = time.time() + TIME_LIMIT
    while driver.execute_script("return document.body.dataset.pending") != "0":
        if time.time() > deadline:
            raise RuntimeError("the page did not finish")
        time.sleep(0.1)


def check_downloads(driver, downloads, scratch, cases, replaced, expected, what):
    """Downloads every mailbox by its link and all in the zip, and checks
    them against `expected`."""
    for index, (name, data, mailbox) in enumerate(cases):
        if mailbox is None or index == replaced:
            continue
        got = download(driver, downloads, f".job:nth-child({index + 1}) a.download", mailbox)
        check(got == expected[mailbox], f"{name}: the download is {what}")
    archive_bytes = download(driver, downloads, "#zip", "mailboxes.zip")
    archive_path = os.path.join(scratch, "all.zip")
    with open(archive_path, "wb") as f:
        f.write(archive_bytes)
    with zipfile.ZipFile(archive_path) as archive:
        check(archive.testzip() is None, "zip: every entry's CRC-32 is right")
        check(archive.namelist() == list(dict.fromkeys(m for _, _, m in cases if m is not None)),
              "zip: one entry per mailbox, in order, with the mailboxes' names")
        check(all(archive.read(m) == expected[m] for m in archive.namelist()),
              f"zip: every entry is {what}")


def check_cut_names(driver, server, downloads, scratch, tavro):
    """Names cut to 8 bytes of Shift_JIS: between whole characters, so that
    names that differ only past the cut give one mailbox, which the later
    folder replaces, as on the command line, each card saying so; and zip
    entries named so that Windows can make every one of them."""
    folder_dir = os.path.join(scratch, "cut-names")
    os.makedirs(folder_dir)
    # (file name, seed, mailbox name on the page, zip entry name)
    cases = [("backup1受信.MBX", 11, "backup1", "backup1"),
             ("backup1送信.MBX", 12, "backup1", "backup1"),
             ("受信箱控え.MBX", 13, "受信箱控", "受信箱控"),
             ("Inbox.MBX", 14, "Inbox", "Inbox"),
             ("INBOX.MBX", 15, "INBOX", "INBOX (2)"),
             ('q"<>|?*:.MBX', 16, 'q"<>|?*:', "q_______"),
             ("q_______.MBX", 17, "q_______", "q_______ (2)")]
    paths, expected = [], {}
    for name, seed, mailbox, _ in cases:
        data = folders.make_folder(seed, 3, "empty")[0]
        paths.append(os.path.join(folder_dir, name))
        with open(paths[-1], "wb") as f:
            f.write(data)
        expected[mailbox] = native_mailbox(tavro, data, scratch)
    driver.get(server.url)
    jobs = convert(driver, paths)
    notes = driver.execute_script("""
        return Array.from(document.querySelectorAll('.job'), e =>
            Array.from(e.querySelectorAll('.name-note'), p => p.textContent))""")
    check(jobs[0]["state"] == "replaced" and jobs[0]["download"] is None,
          "backup1受信: its mailbox backup1 replaced by the later folder's")
    check(jobs[1]["state"] == "done" and jobs[1]["download"] == "backup1" and
          [m["ja"] for m in jobs[1]["messages"]] == ["変換元： backup1送信.MBX", "出力中： backup1"],
          "backup1送信: opened as written, converted into backup1")
    check(notes[1] == ["メールボックスの名前は「backup1」です。名前は Shift_JIS で 8 バイトまでなので、"
                       "「backup1送信」を短くしました。 The mailbox is named \"backup1\": a name holds"
                       " at most 8 bytes of Shift_JIS, so \"backup1送信\" was cut.",
                       "同じ名前になる前のフォルダー「backup1受信.MBX」のメールボックスを置き換えました。"
                       " Replaced the mailbox of the earlier folder \"backup1受信.MBX\", whose name"
                       " gives the same mailbox."],
          f"backup1送信: the card says the name was cut and what it replaced ({notes[1]})")
    check(jobs[2]["download"] == "受信箱控" and len(notes[2]) == 1 and notes[3:] == [[]] * 4,
          f"受信箱控え: cut between characters; no note where nothing was cut ({notes})")
    check(download(driver, downloads, ".job:nth-child(2) a.download", "backup1") ==
          expected["backup1"], "backup1: the later folder's mailbox")
    archive_path = os.path.join(scratch, "cut.zip")
    with open(archive_path, "wb") as f:
        f.write(download(driver, downloads, "#zip", "mailboxes.zip"))
    with zipfile.ZipFile(archive_path) as archive:
        check(archive.namelist() == [entry for _, _, _, entry in cases[1:]],
              f"zip: one entry per mailbox, none Windows cannot make ({archive.namelist()})")
        check(all(archive.read(entry) == expected[mailbox]
                  for _, _, mailbox, entry in cases[1:]), "zip: every entry is its mailbox")


def sparse_folder(path, size):
    """A folder of `size` bytes that is holes (NULs) but for a few messages;
    returns its bytes without the holes, which convert as the folder does."""
    with open(path, "wb") as f:
        f.write(folders.SIGNATURE + bytes(folders.FOLDER_HEADER_SIZE))
        for offset in [size // 3, size // 2 + 5, size - 4096]:
            f.seek(offset)
            f.write(b"\x7fHEADER14BYTES:" + f"Message at {offset}".encode() +
                    b"\0From the far end\0Last line\0")
        f.truncate(size)


def separator_lines(mailbox):
    """The messages of a mailbox: its lines that begin with "From " (a
    message line that does is quoted)."""
    return sum(1 for line in mailbox.split(b"\n") if line.startswith(b"From "))


def screenshot(driver, path, whole_page):
    """Saves the viewport, or the whole page as tall as it is, as a PNG."""
    if whole_page:
        size = driver.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}})
    else:
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


CARDS_SCRIPT = """
    return Array.from(document.querySelectorAll('.job'), e => {
      const box = e.getBoundingClientRect();
      return {
        title: e.querySelector('h2').textContent,
        state: e.dataset.state,
        line: e.querySelector('.state').textContent,
        messages: e.dataset.messages === undefined ? null : Number(e.dataset.messages),
        size: e.dataset.size === undefined ? null : Number(e.dataset.size),
        bar_shown: !e.querySelector('progress').hidden &&
                   e.querySelector('progress').getClientRects().length > 0,
        bar: e.querySelector('progress').value,
        cut: (e.querySelector('.cut') || {textContent: null}).textContent,
        shown: Array.from(e.querySelectorAll('.messages li'),
                          li => li.textContent),
        in_view: box.top >= 0 && box.bottom <= window.innerHeight,
      };
    })"""


def check_pick_while_loading(page, downloads, scratch, expected_sample):
    """Files picked while the page still loads its module (a slow disk or
    server) are converted once it has loaded, not dropped."""
    server = Server(page, wasm_delay=3)
    driver = browser(tempfile.mkdtemp(dir=scratch, prefix="profile-"), downloads, server)
    try:
        driver.get(server.url)
        loading = driver.execute_script("return performance.getEntriesByType('resource')"
                                        ".every(e => !e.name.endsWith('.wasm'))")
        jobs = convert(driver, [os.path.abspath(SAMPLE)])
        check(loading, "the file was picked before the module had loaded")
        check(len(jobs) == 1 and jobs[0]["state"] == "done" and
              download(driver, downloads, ".job a.download", "SAMPLE") == expected_sample,
              f"a file picked while the page loads converts once it has loaded ({jobs})")
    finally:
        close_browser(driver)
        server.stop()


def check_cards(page, downloads, scratch):
    """What the cards say, as a user who picks five folders (one of them not
    a folder) and then a few more sees it: each card's state, its message
    count and the size of the file its link gives, with the option off and
    on; the failed card's reason without a full bar; the cut name explained;
    names with "$" shown as they are; the newest card in view; what to do
    next. Leaves screenshots of the empty page, the run and the failure in
    the page's directory."""
    work = tempfile.mkdtemp(dir=scratch, prefix="cards-")
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    first = [("GEN200.MBX", folders.make_folder(1, 200, "empty")[0], "GEN200", 200),
             ("SAMPLE.MBX", sample, "SAMPLE", 3),
             ("PHOTO.JPG", b"\xff\xd8\xff\xe0 not a folder", None, None),
             ("メール保存箱.MBX", sample, "メール保", 3),
             ("GEN30.MBX", folders.make_folder(2, 30, "no_line_end")[0], "GEN30", 30)]
    # Names the English messages must show as they are: "$&", "$$", "$'"
    # and "$`" mean something to String.replace.
    more = [("A$&B$$C.MBX", sample, "A$&B$$C", 3), ("Z$'$`.MBX", sample, "Z$'$`", 3),
            ("LAST.MBX", sample, "LAST", 3)]
    paths = []
    for name, data, _, _ in first + more:
        paths.append(os.path.join(work, name))
        with open(paths[-1], "wb") as f:
            f.write(data)
    server = Server(page)
    driver = browser(tempfile.mkdtemp(dir=scratch, prefix="profile-"), downloads, server)
    try:
        # Short enough that the later cards lie below the first screen.
        driver.set_window_size(1000, 900)
        driver.get(server.url)
        wait_until_answered(driver)
        time.sleep(0.5)
        top = driver.execute_script(
            "return [document.getElementById('drop').getBoundingClientRect().bottom,"
            " document.getElementById('next').hidden,"
            " document.getElementById('files').labels.length,"
            " document.getElementById('jobs').getAttribute('aria-live')]")
        check(top[0] < 400, f"the drop zone is at the top of the page (ends at {top[0]} px)")
        check(top[1], "before any mailbox the page says nothing of what to do next")
        check(top[2] > 0 and top[3] == "polite",
              "the file input has a label and the cards are a live region")
        screenshot(driver, os.path.join(page, "page-empty.png"), whole_page=False)

        cards = convert_with_cards(driver, paths[:len(first)])
        screenshot(driver, os.path.join(page, "page-folders.png"), whole_page=True)
        check(not driver.execute_script("return document.getElementById('next').hidden"),
              "after the first mailbox the page says what to do next")
        check_card_list(driver, downloads, first, cards, labelled=False)
        failed = driver.find_element(By.CSS_SELECTOR, ".job[data-state='failed']")
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", failed)
        screenshot(driver, os.path.join(page, "page-failure.png"), whole_page=False)

        driver.find_element(By.ID, "label-charset").click()
        wait_until_answered(driver)
        check_card_list(driver, downloads, first,
                        driver.execute_script(CARDS_SCRIPT), labelled=True)
        driver.find_element(By.ID, "label-charset").click()
        wait_until_answered(driver)

        driver.execute_script("window.scrollTo(0, 0)")
        cards = convert_with_cards(driver, paths[len(first):])
        check(cards[-1]["in_view"] and driver.execute_script("return window.scrollY") > 0,
              "the newest card is scrolled into view")
        for (name, _, mailbox, _), card in zip(more, cards[len(first):]):
            check(card["shown"] == [f"変換元： {mailbox}.MBXSource: {mailbox}.MBX",
                                    f"出力中： {mailbox}Writing: {mailbox}"],
                  f"{name}: the messages show the name as it is, in both languages"
                  f" ({card['shown']})")
    finally:
        close_browser(driver)
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def convert_with_cards(driver, paths):
    before = len(driver.execute_script("return document.querySelectorAll('.job')"))
    driver.find_element(By.ID, "files").send_keys("\n".join(paths))
    deadline = time.time() + TIME_LIMIT
    while True:
        cards = driver.execute_script(CARDS_SCRIPT)
        pending = driver.execute_script("return document.body.dataset.pending")
        if (len(cards) >= before + len(paths) and pending == "0" and
                all(c["state"] in FINISHED for c in cards)):
            return cards
        if time.time() > deadline:
            raise RuntimeError(f"the page did not finish: {[c['state'] for c in cards]}")
        time.sleep(0.2)


def check_card_list(driver, downloads, cases, cards, labelled):
    """Each card against the file its link downloads."""
    option = "with the option on" if labelled else "with the option off"
    for index, ((name, _, mailbox, count), card) in enumerate(zip(cases, cards)):
        if mailbox is None:
            check(card["state"] == "failed" and not card["bar_shown"] and
                  card["line"] == "✗ 変換できませんでした: ファイルの形式が違います。 "
                  "Not converted: the file is not a folder (it does not begin with JMF6).",
                  f"{name}: the card says it failed and why, without a bar ({card})")
            continue
        got = download(driver, downloads, f".job:nth-child({index + 1}) a.download", mailbox)
        size = f"{len(got):,}"
        words = (f"✓ 変換しました: {count} 通、{size} バイト" +
                 (" (Shift_JIS と明記した版)" if labelled else "") +
                 f" Converted: {count} messages, {size} bytes" +
                 (" (labelled as Shift_JIS)" if labelled else ""))
        check(card["state"] == "done" and card["bar"] == 1 and card["line"] == words and
              card["messages"] == separator_lines(got) == count and card["size"] == len(got),
              f"{name} {option}: the card gives the download's messages and size ({card['line']})")
        bare = name.rsplit(".", 1)[0]
        if bare != mailbox:
            check(card["cut"] is not None and f"「{mailbox}」" in card["cut"] and
                  f"「{bare}」" in card["cut"],
                  f"{name}: the card says the name was cut to {mailbox}")
        else:
            check(card["cut"] is None, f"{name}: the card says nothing of its name")


def main():
    page, tavro, tavro_charset = (os.path.abspath(a) for a in sys.argv[1:4])
    scratch = os.path.join(page, "test-scratch")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    downloads = os.path.join(scratch, "downloads")
    os.makedirs(downloads)

    # (file name, folder bytes, mailbox name on the page)
    cases = []
    with open(SAMPLE, "rb") as f:
        cases.append(("SAMPLE.MBX", f.read(), "SAMPLE"))
    for name, seed, count, ending in [("GEN200.MBX", 1, 200, "empty"),
                                      ("GEN30.MBX", 2, 30, "no_line_end")]:
        cases.append((name, folders.make_folder(seed, count, ending)[0], name[:-4]))
    sample = cases[0][1]
    expected_sample = native_mailbox(tavro, sample, scratch)
    # The program's name rules: the extension gives way, the name is cut to
    # 8 bytes, Japanese names are cut by their Shift_JIS bytes and 表 (whose
    # second byte is that of "\") stays part of a name.
    for name, mailbox in [("longfoldername.mbx", "longfold"), ("受信箱.MBX", "受信箱"),
                          ("表示用のフォルダ.mbx", "表示用の"), ("Notes.TXT", "Notes")]:
        cases.append((name, cases[len(cases) % 3][1], mailbox))
    not_folder = ("README.txt", b"This is not a folder.\r\n", None)
    cases.insert(2, not_folder)
    # A later folder of the same name (from another directory) replaces the
    # first one's mailbox, as on the command line.
    cases.append((os.path.join("other", "SAMPLE.MBX"), cases[3][1], "SAMPLE"))
    # Text without a record: a mailbox without a separator line, which has
    # no message to label and is offered as it is with the option set.
    no_records = (folders.SIGNATURE + bytes(folders.FOLDER_HEADER_SIZE) +
                  "本文だけ\0".encode("shift_jis"))
    cases.append(("TEXTONLY.MBX", no_records, "TEXTONLY"))
    replaced = 0

    paths = []
    expected = {}
    labelled = {}
    os.makedirs(os.path.join(scratch, "other"))
    for name, data, mailbox in cases:
        path = os.path.join(scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
        if mailbox is not None:
            expected[mailbox] = native_mailbox(tavro, data, scratch)
            labelled[mailbox] = (expected[mailbox] if data == no_records else
                                 charset_copy(tavro_charset, expected[mailbox], scratch))

    server = Server(page)
    profile = tempfile.mkdtemp(dir=scratch, prefix="profile-")
    driver = browser(profile, downloads, server)
    try:
        driver.get(server.url)
        jobs = convert(driver, paths)
        for index, ((name, data, mailbox), job) in enumerate(zip(cases, jobs)):
            check(job["title"] == os.path.basename(name), f"{name}: the card shows the file's name")
            if index == replaced:
                check(job["state"] == "replaced" and job["download"] is None,
                      f"{name}: replaced by the later folder of the same name, without a link")
                continue
            if mailbox is None:
                check(job["state"] == "failed" and job["download"] is None,
                      f"{name}: no mailbox")
                check([m["ja"] for m in job["messages"]] ==
                      ["変換元： README.MBX", "エラー： ファイルの形式が違います。"],
                      f"{name}: the source and wrong-format messages")
                check(all(m["en"] for m in job["messages"]),
                      f"{name}: each message has its English beside it")
                continue
            check(job["state"] == "done" and job["download"] == mailbox,
                  f"{name}: converted into the mailbox {mailbox}")
            check(job["progress"] == 1, f"{name}: the progress bar is full")
            # The picked file is opened under the name as written.
            folder_path = os.path.splitext(os.path.basename(name))[0] + ".MBX"
            check([m["ja"] for m in job["messages"]] ==
                  [f"変換元： {folder_path}", f"出力中： {mailbox}"],
                  f"{name}: the source and writing messages")
            check([m["en"] for m in job["messages"]] ==
                  [f"Source: {folder_path}", f"Writing: {mailbox}"],
                  f"{name}: the English beside them")
        check_downloads(driver, downloads, scratch, cases, replaced, expected, "the native mailbox")
        driver.find_element(By.ID, "label-charset").click()
        wait_until_answered(driver)
        check_downloads(driver, downloads, scratch, cases, replaced, labelled,
                        "the native tavro-charset copy")
        check(any(labelled[m] != expected[m] for m in expected),
              "the labelled copies differ from the mailboxes")
        check(driver.execute_script(
                  "return document.querySelector('.job:last-child .note').textContent") ==
              "ラベルを付けるメッセージがありません。 No message to label.",
              "a mailbox without a separator line says it has no message to label")
        driver.find_element(By.ID, "label-charset").click()
        wait_until_answered(driver)
        check(download(driver, downloads, ".job:nth-child(2) a.download", "GEN200") ==
              expected["GEN200"], "with the option off again, the mailbox as it is")

        origin = server.url.rsplit("/", 1)[0] + "/"
        resources = driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        check(all(r.startswith((origin, "blob:" + origin[:-1])) for r in resources),
              f"the page asks for nothing but its own files: {resources}")
        check(sorted(set(server.paths)) ==
              ["/index.html", "/tavro.js", "/tavro.wasm"],
              f"served: index.html, its script and the module ({server.paths})")
        # Files dropped on the page convert as picked ones do.
        driver.execute_script("""
            const drop = new DataTransfer();
            const bytes = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));
            drop.items.add(new File([bytes], 'DROPPED.MBX'));
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: drop, bubbles: true, cancelable: true}));
        """, base64.b64encode(sample).decode())
        dropped = convert(driver, [])[-1]
        check(dropped["title"] == "DROPPED.MBX" and dropped["download"] == "DROPPED",
              "a dropped file converts into its mailbox")
        check(download(driver, downloads, ".job:last-child a.download", "DROPPED") ==
              expected_sample, "the dropped file's download is the native mailbox")

        # The whole page, as tall as it is.
        size = driver.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}})
        with open(os.path.join(page, "page.png"), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        check_cut_names(driver, server, downloads, scratch, tavro)
    finally:
        close_browser(driver)
        server.stop()

    check_cards(page, downloads, scratch)
    check_pick_while_loading(page, downloads, scratch, expected_sample)

    # From the disk: the sample, and the 1 GiB sparse folder within the bound.
    profile = tempfile.mkdtemp(dir=scratch, prefix="profile-")
    driver = browser(profile, downloads)
    try:
        sparse = os.path.join(scratch, "SPARSE.MBX")
        sparse_folder(sparse, GIB)
        with open(sparse, "rb") as f:
            expected_sparse = native_mailbox(tavro, f.read(), scratch)
        driver.get("file://" + os.path.join(page, "index.html"))
        started = time.time()
        jobs = convert(driver, [paths[0], sparse])
        seconds = time.time() - started
        check([j["state"] for j in jobs] == ["done", "done"],
              "from the disk: the sample and the 1 GiB folder convert")
        check(download(driver, downloads, ".job:nth-child(1) a.download", "SAMPLE") ==
              expected_sample,
              "from the disk: the sample's download is the native mailbox")
        check(download(driver, downloads, ".job:nth-child(2) a.download", "SPARSE") ==
              expected_sparse, "from the disk: the 1 GiB folder's mailbox is the native one")
        peak = peak_memory_mib(driver)
        check(0 < peak <= MEMORY_BOUND_MIB,
              f"1 GiB folder: peak resident memory {peak} MiB <= {MEMORY_BOUND_MIB} MiB"
              f" ({seconds:.1f} s for both folders)")
    finally:
        close_browser(driver)
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
