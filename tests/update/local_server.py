# Local HTTP(S) servers for the update suites (tests/update/local_server.h
# says what they answer):
#   python3 local_server.py <work folder> <www folder> <seconds to live> [<cert> <key>]...
# one listener on 127.0.0.1 per pair ("-" "-" for plain HTTP); the ports go
# into <work folder>/ports once all of them listen.
import http.server, os, socketserver, ssl, sys, threading, time
work, www, lifetime = sys.argv[1:4]
specs = sys.argv[4:]  # cert key pairs; "-" "-" for plain HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(www, self.path.lstrip('/').split('?')[0])
        if '..' in self.path or not os.path.isfile(path):
            self.answer(404, b'no such file\n')
            return
        if os.path.isfile(path + '.wait'):
            with open(path + '.wait') as f:
                trigger = f.read().strip()
            for _ in range(600):
                if os.path.exists(trigger):
                    break
                time.sleep(0.1)
        if os.path.isfile(path + '.location'):
            with open(path + '.location') as f:
                self.answer(302, b'', f.read().strip())
            return
        status = 200
        if os.path.isfile(path + '.status'):
            with open(path + '.status') as f:
                status = int(f.read())
        with open(path, 'rb') as f:
            self.answer(status, f.read())

    def answer(self, status, body, location=None):
        self.send_response(status)
        if location:
            self.send_header('Location', location)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

servers = []
for cert, key in zip(specs[0::2], specs[1::2]):
    server = Server(('127.0.0.1', 0), Handler)
    if cert != '-':
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    servers.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
with open(os.path.join(work, 'ports.tmp'), 'w') as f:
    f.write(' '.join(str(s.server_address[1]) for s in servers) + '\n')
os.rename(os.path.join(work, 'ports.tmp'), os.path.join(work, 'ports'))
threading.Event().wait(float(lifetime))
