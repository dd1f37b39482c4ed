"""Parses the bytes a server sent on one connection with h11, a strict HTTP/1.1 parser.

Reads JSON on standard input: {"requests": [[method, target], ...], "data": base64 of every
byte the server sent until it closed}; the last request is taken to have asked the server to
close the connection. Writes JSON: the answers in order, each
{"status", "headers": [[name, value], ...], "body": base64}. Any framing fault (a body after
HEAD, 204 or 304, a wrong Content-Length, bytes left over after the last answer) makes h11
raise; the script then prints the fault and exits 1.
"""
import base64
import json
import sys

import h11


def main():
    job = json.load(sys.stdin)
    data = base64.b64decode(job["data"])
    conn = h11.Connection(our_role=h11.CLIENT)
    conn.receive_data(data)
    conn.receive_data(b"")  # the server closed the connection
    answers = []
    requests = job["requests"]
    for i, (method, target) in enumerate(requests):
        if conn.our_state is h11.DONE and conn.their_state is h11.DONE:
            conn.start_next_cycle()
        headers = [("Host", "test")]
        if i == len(requests) - 1:
            headers.append(("Connection", "close"))
        conn.send(h11.Request(method=method, target=target, headers=headers))
        conn.send(h11.EndOfMessage())
        answer = None
        body = b""
        while True:
            event = conn.next_event()
            if isinstance(event, h11.InformationalResponse):
                continue
            if isinstance(event, h11.Response):
                answer = {"status": event.status_code,
                          "headers": [[n.decode(), v.decode()] for n, v in event.headers]}
            elif isinstance(event, h11.Data):
                body += event.data
            elif isinstance(event, h11.EndOfMessage):
                break
            else:
                raise RuntimeError(f"{method} {target}: no complete answer ({event!r})")
        answer["body"] = base64.b64encode(body).decode()
        answers.append(answer)
    rest = conn.next_event()
    if not isinstance(rest, h11.ConnectionClosed):
        raise RuntimeError(f"bytes after the last answer ({rest!r})")
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    try:
        main()
    except (h11.ProtocolError, RuntimeError) as e:
        print(f"strict parse failed: {e!r}", file=sys.stderr)
        sys.exit(1)
