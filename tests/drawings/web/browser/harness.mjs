// Serves the page folder on loopback and plays the application's side of the channel:
// the page's posts arrive in a transcript, and the test delivers messages to it.
import http from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { makePdf } from "../fixtures/pdf.mjs";
import { pdfjsBuildDir } from "../fixtures/pdfjs.mjs";

export const PAGE_DIR = fileURLToPath(new URL("../../../../OrveloCaptureCore/resources/DrawingEditor/", import.meta.url));
export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

const TYPES = {
    ".html": "text/html; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".pdf": "application/pdf",
};

export async function startServer() {
    const pdfjs = pdfjsBuildDir();
    const files = new Map([
        ["/vendor/pdf.js", path.join(pdfjs, "pdf.js")],
        ["/vendor/pdf.worker.js", path.join(pdfjs, "pdf.worker.js")],
    ]);
    const blobs = new Map([
        ["/sheet.pdf", makePdf([{ box: [0, 0, 612, 396] }])],
        ["/rotated.pdf", makePdf([{ box: [0, 0, 612, 396], rotate: 90 }])],
        ["/two.pdf", makePdf([{ box: [0, 0, 612, 396] }, { box: [0, 0, 300, 300] }])],
        ["/broken.pdf", Buffer.from("%PDF-1.4\nthis is no PDF\n")],
    ]);
    const requests = [];
    const server = http.createServer(async (req, res) => {
        const pathname = new URL(req.url, "http://loopback").pathname;
        requests.push(pathname);
        let body = blobs.get(pathname);
        if (!body) {
            let file = files.get(pathname);
            if (!file) {
                const candidate = path.join(PAGE_DIR, decodeURIComponent(pathname));
                if (candidate.startsWith(PAGE_DIR) && TYPES[path.extname(candidate)])
                    file = candidate;
            }
            try {
                body = file ? await readFile(file) : null;
            } catch {
                body = null;
            }
        }
        if (!body) {
            res.writeHead(404, { "Content-Type": "text/plain" });
            res.end("not found");
            return;
        }
        res.writeHead(200, { "Content-Type": TYPES[path.extname(pathname)] ?? "application/octet-stream", "Cache-Control": "no-store" });
        res.end(body);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

export function launchChromium() {
    return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
}

export async function waitFor(probe, what, timeout = 10000) {
    const end = Date.now() + timeout;
    for (;;) {
        const value = await probe();
        if (value)
            return value;
        if (Date.now() > end)
            throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

// Opens the page with the stubbed channel; `host` answers and inspects the transcript.
export async function openPage(browser, server, { width = 1100, height = 800 } = {}) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    const transcript = [];
    const problems = [];
    const foreign = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("request", (request) => {
        if (!request.url().startsWith(`${server.origin}/`))
            foreign.push(request.url());
    });
    await page.exposeFunction("__orveloPost", (text) => transcript.push(JSON.parse(text)));
    await page.addInitScript(() => {
        window.webkit = { messageHandlers: { orvelo: { postMessage: (text) => window.__orveloPost(text) } } };
    });
    await page.goto(`${server.origin}/drawing.html`);

    const deliver = (message) => page.evaluate((m) => window.OrveloMarkupApp.receive(m), message);
    const host = {
        page,
        context,
        transcript,
        problems,
        foreign,
        deliver,
        calls: (method) => transcript.filter((m) => m.type === "call" && m.method === method),
        async nextCall(method, after = 0) {
            return waitFor(() => host.calls(method)[after], `call ${method} #${after + 1}`);
        },
        answer: (call, result) => deliver({ type: "reply", id: call.id, ok: true, result }),
        async start({ markups = [], context: ctx = {} } = {}) {
            await waitFor(() => transcript.some((m) => m.type === "ready"), "ready");
            await deliver({ type: "start", config: { sheetId: 12, features: ["status", "comments", "commentQueue", "xfdf", "export", "openSheet"] } });
            const load = await host.nextCall("markups.load");
            await host.answer(load, { context: { url: `${server.origin}/sheet.pdf`, can_mark: true, user_id: 5, ...ctx }, markups });
            return load;
        },
        async rendered() {
            await page.waitForSelector("#pageCanvas[data-rendered]");
        },
        // The overlay's box in the viewport and its scale in pixels per point.
        async sheetBox() {
            const box = await page.locator("#overlay").boundingBox();
            return box;
        },
        async drag(from, to, steps = 6) {
            await page.mouse.move(from[0], from[1]);
            await page.mouse.down();
            await page.mouse.move(to[0], to[1], { steps });
            await page.mouse.up();
        },
        async close() {
            await context.close();
        },
    };
    return host;
}
