"""A proxy on 127.0.0.1 that keeps a browser off the network: it answers
every request with 403, tunnels (CONNECT, for https) included, sends
nothing on and notes each. The browser is pointed at it for everything but
the page's own server on this machine (--proxy-server=http://ADDRESS and
--proxy-bypass-list=<-loopback>;127.0.0.1:PORT, so that even another port
of this machine goes through the proxy).

Which of the refused requests the page or one of its workers made, and
which the browser made of its own accord (update checks, its clock,
accounts), the browser's net log tells (--log-net-log=LOG): a request of a
page or a worker has an initiator, the page's origin; the browser's own
have none.

    proxy = OfflineProxy()
    ... the browser, started with those switches, ends ...
    proxy.stop()
    from_page, browsers_own = proxy.refused_by_initiator(LOG)
"""

import http.server
import json
import threading
import urllib.parse
from typing import NamedTuple


class Refused(NamedTuple):
    method: str
    target: str  # the URL, or host:port of a tunnel


def initiated_urls(net_log):
    """The URLs in the browser's net log (JSON, complete once the browser
    has ended) that a page or a worker asked for."""
    with open(net_log) as f:
        log = json.load(f)
    start_job = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    urls = set()
    for event in log["events"]:
        params = event.get("params", {})
        if event["type"] == start_job and params.get("initiator", "not an origin") != "not an origin":
            urls.add(params["url"])
    return urls


def target_of(url):
    """What the proxy sees of a request for `url`: the URL, or for https the
    host and port of its tunnel."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        return f"{parts.hostname}:{parts.port or 443}"
    return url


class OfflineProxy:
    def __init__(self):
        self.refused = []
        lock = threading.Lock()
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def refuse(self):
                with lock:
                    proxy.refused.append(Refused(self.command, self.path))
                body = b"refused: this browser is kept off the network\r\n"
                try:
                    self.send_response(403)
                    self.send_header("Content-Type", "text/plain")
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Connection", "close")
                    self.end_headers()
                    if self.command != "HEAD":
                        self.wfile.write(body)
                except OSError:
                    pass  # the browser did not wait for the answer
                self.close_connection = True

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = refuse
            do_CONNECT = refuse

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.address = f"127.0.0.1:{self.httpd.server_port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()

    def refused_by_initiator(self, net_log):
        """The refused requests as (those of a page or a worker, the
        browser's own), by the net log; a tunnel to a host that both asked
        for counts as the page's."""
        page_targets = {target_of(url) for url in initiated_urls(net_log)}
        from_page = [r for r in self.refused if r.target in page_targets]
        return from_page, [r for r in self.refused if r.target not in page_targets]
