// A static server for the demo page and the browser tests: the package folder (web/) at /,
// and the repository's bundled example at /example/. Loopback only; paths are resolved and
// kept inside their folders.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const EXAMPLES = fileURLToPath(new URL('../../examples', import.meta.url));

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.flac': 'audio/flac',
    '.wav': 'audio/wav',
    '.json': 'application/json',
    '.png': 'image/png',
};

function resolveInside(root, urlPath) {
    const relative = normalize(decodeURIComponent(urlPath)).replace(/^([/\\])+/, '');
    const full = join(root, relative);
    return full === root || full.startsWith(root.endsWith(sep) ? root : root + sep) ? full : null;
}

function fileFor(urlPath) {
    if (urlPath === '/' || urlPath === '/demo') return join(WEB, 'demo', 'index.html');
    if (urlPath.startsWith('/example/')) return resolveInside(EXAMPLES, urlPath.slice(9));
    if (urlPath.startsWith('/node_modules/')) return null;
    const file = resolveInside(WEB, urlPath);
    if (file && urlPath.endsWith('/')) return join(file, 'index.html');
    return file;
}

export function startServer(port = 0, host = '127.0.0.1') {
    const server = createServer((request, response) => {
        let file = null;
        try {
            file = fileFor(new URL(request.url, 'http://localhost').pathname);
        } catch {
            file = null;
        }
        let size = -1;
        try {
            if (file && statSync(file).isFile()) size = statSync(file).size;
        } catch {
            size = -1;
        }
        if (request.method !== 'GET' && request.method !== 'HEAD') {
            response.writeHead(405).end();
            return;
        }
        if (size < 0) {
            response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
            return;
        }
        response.writeHead(200, {
            'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
            'Content-Length': size,
            'Cache-Control': 'no-store',
        });
        if (request.method === 'HEAD') response.end();
        else createReadStream(file).pipe(response);
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
            const { port: actual } = server.address();
            resolve({ server, url: `http://${host}:${actual}/` });
        });
    });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
    const port = Number(process.argv[2] || 8019);
    const { url } = await startServer(port);
    console.log(`Pelvar demo: ${url}demo/  (Ctrl-C stops the server)`);
}
