import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchChromium, openPage, startServer, waitFor } from "./harness.mjs";

let browser;
let server;

before(async () => {
    server = await startServer();
    browser = await launchChromium();
});

after(async () => {
    await browser?.close();
    await server?.close();
});

const near = (actual, expected, tolerance, what) =>
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);

// The fixture page is 612 x 396 points with no rotation, shown at fit width: a view point
// (relative to the sheet) maps to PDF points by the scale alone, y flipped.
function pdfPoint(box, [x, y]) {
    const scale = box.width / 612;
    return [(x - box.x) / scale, 396 - (y - box.y) / scale];
}

const rect = (id, extra = {}) => ({ id, kind: "rect", page: 1, color: "#0000ff", width: 2, x: 100, y: 100, w: 80, h: 40, author_name: "Ann", status: "open", ...extra });

test("ready, start and markups.load lead to a drawn page", async () => {
    const host = await openPage(browser, server);
    try {
        await waitFor(() => host.transcript.length > 0, "the first message");
        assert.deepEqual(host.transcript[0], { type: "ready" });
        const load = await host.start({ markups: [rect("a")] });
        assert.deepEqual(load.args, []);
        await host.rendered();
        // Sample the canvas where the fixture's blue block sits (lower left) and its red
        // bar (top): the page is drawn, and the right way up.
        const colours = await host.page.evaluate(() => {
            const canvas = document.getElementById("pageCanvas");
            const ctx = canvas.getContext("2d");
            const at = (fx, fy) => Array.from(ctx.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data);
            const all = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
            let inked = 0;
            for (let i = 0; i < all.length; i += 4)
                if (all[i + 3] > 0 && (all[i] < 200 || all[i + 1] < 200 || all[i + 2] < 200))
                    inked++;
            return { blue: at(0.1, 0.85), red: at(0.5, 0.08), inked };
        });
        assert.ok(colours.inked > 1000, `the canvas is not blank (${colours.inked} inked pixels)`);
        assert.ok(colours.blue[2] > 200 && colours.blue[0] < 60, `blue block at the lower left: ${colours.blue}`);
        assert.ok(colours.red[0] > 200 && colours.red[2] < 60, `red bar at the top: ${colours.red}`);
        await host.page.waitForSelector('#overlay g[data-id="a"] rect');
        assert.equal(await host.page.textContent('#markupList li[data-id="a"] .meta'), "Ann · open");
        assert.deepEqual(host.foreign, []);
        assert.deepEqual(host.problems, []);
    } finally {
        await host.close();
    }
});

test("every tool drawn with the mouse is saved at once in PDF points", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start();
        await host.rendered();
        const box = await host.sheetBox();
        const at = (fx, fy) => [box.x + box.width * fx, box.y + box.height * fy];
        const table = [
            { tool: "rect", from: at(0.2, 0.3), to: at(0.4, 0.5), comment: "  check this  " },
            { tool: "cloud", from: at(0.5, 0.2), to: at(0.7, 0.4) },
            { tool: "arrow", from: at(0.1, 0.6), to: at(0.3, 0.9) },
            { tool: "pen", from: at(0.6, 0.6), to: at(0.8, 0.7) },
            { tool: "text", from: at(0.45, 0.75), to: at(0.45, 0.75), text: "<b>Level 2</b>" },
        ];
        let saves = 0;
        for (const row of table) {
            await host.page.click(`[data-tool="${row.tool}"]`);
            if (row.comment)
                await host.page.fill("#firstComment", row.comment);
            if (row.text)
                await host.page.fill("#newText", row.text);
            await host.drag(row.from, row.to);
            const save = await host.nextCall("markups.save", saves++);
            const [sheetId, items] = save.args;
            assert.equal(sheetId, 12);
            assert.equal(items.length, 1, row.tool);
            const [item] = items;
            assert.equal(item.op, "create");
            assert.equal(item.object.kind, row.tool);
            assert.equal(item.uuid, item.object.id);
            assert.match(item.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
            assert.equal(item.object.page, 1);
            assert.equal(item.object.color, "#fd571d");
            assert.equal(item.object.width, 2);
            assert.equal(item.comment, row.comment, `${row.tool}: first comment`);
            const p = pdfPoint(box, row.from);
            const q = pdfPoint(box, row.to);
            const o = item.object;
            if (row.tool === "rect" || row.tool === "cloud") {
                near(o.x, Math.min(p[0], q[0]), 1.5, `${row.tool} x`);
                near(o.y, Math.min(p[1], q[1]), 1.5, `${row.tool} y`);
                near(o.w, Math.abs(q[0] - p[0]), 1.5, `${row.tool} w`);
                near(o.h, Math.abs(q[1] - p[1]), 1.5, `${row.tool} h`);
            } else if (row.tool === "arrow") {
                near(o.x1, p[0], 1.5, "tail x"); near(o.y1, p[1], 1.5, "tail y");
                near(o.x2, q[0], 1.5, "head x"); near(o.y2, q[1], 1.5, "head y");
            } else if (row.tool === "pen") {
                assert.ok(o.points.length >= 3, "a stroke of several points");
                near(o.points[0][0], p[0], 1.5, "stroke start x"); near(o.points[0][1], p[1], 1.5, "stroke start y");
                near(o.points.at(-1)[0], q[0], 1.5, "stroke end x"); near(o.points.at(-1)[1], q[1], 1.5, "stroke end y");
            } else {
                assert.equal(o.text, row.text);
                near(o.x, p[0], 1.5, "text x");
                near(o.y + o.h, p[1], 1.5, "text top");
            }
            assert.equal(host.transcript.filter((m) => m.type === "dirty").at(-1).dirty, true, `${row.tool}: dirty while saving`);
            await host.answer(save, [{ uuid: item.uuid, op: "create", status: "ok", markup: { ...o, author_name: "Me", status: "open" } }]);
            await waitFor(() => host.transcript.filter((m) => m.type === "dirty").at(-1).dirty === false, "dirty false");
        }
        assert.equal(await host.page.inputValue("#firstComment"), "", "the first comment went with its markup");
        // The text of the text tool is drawn as text.
        const texts = await host.page.$$eval('#overlay g[data-kind="text"] text', (nodes) => nodes.map((n) => n.textContent));
        assert.deepEqual(texts, ["<b>Level 2</b>"]);

        // Select, move, resize, restyle and delete the rectangle.
        await host.page.click('[data-tool="select"]');
        const rectItem = host.calls("markups.save")[0].args[1][0].object;
        const inside = at(0.3, 0.4);
        await host.drag(inside, [inside[0] + 30, inside[1] + 15]);
        const move = (await host.nextCall("markups.save", saves++)).args[1][0];
        const scale = box.width / 612;
        assert.equal(move.op, "update");
        assert.equal(move.uuid, rectItem.id);
        near(move.object.x, rectItem.x + 30 / scale, 1, "moved x");
        near(move.object.y, rectItem.y - 15 / scale, 1, "moved y");
        near(move.object.w, rectItem.w, 0.01, "size kept");
        await host.answer(host.calls("markups.save").at(-1), [{ status: "ok" }]);

        // The lower right grip in the view is the PDF corner (x + w, y).
        const grip = [box.x + (move.object.x + move.object.w) * scale, box.y + (396 - move.object.y) * scale];
        await host.drag(grip, [grip[0] + 40, grip[1] + 20]);
        const resize = (await host.nextCall("markups.save", saves++)).args[1][0];
        near(resize.object.x, move.object.x, 0.5, "resized x stays");
        near(resize.object.y + resize.object.h, move.object.y + move.object.h, 0.5, "resized top stays");
        near(resize.object.w, move.object.w + 40 / scale, 1, "resized w");
        near(resize.object.h, move.object.h + 20 / scale, 1, "resized h");
        await host.answer(host.calls("markups.save").at(-1), [{ status: "ok" }]);

        await host.page.selectOption("#width", "8");
        const restyle = (await host.nextCall("markups.save", saves++)).args[1][0];
        assert.equal(restyle.object.width, 8);
        near(restyle.object.w, resize.object.w, 0.01, "restyle keeps the geometry");
        await host.answer(host.calls("markups.save").at(-1), [{ status: "ok" }]);

        await host.page.click("#delete");
        const removal = (await host.nextCall("markups.save", saves++)).args[1];
        assert.deepEqual(removal, [{ op: "delete", uuid: rectItem.id }]);
        await host.answer(host.calls("markups.save").at(-1), [{ status: "ok" }]);
        await waitFor(async () => (await host.page.$(`#overlay g[data-id="${rectItem.id}"]`)) === null, "the rectangle gone");
        assert.deepEqual(host.foreign, []);
        assert.deepEqual(host.problems, []);
    } finally {
        await host.close();
    }
});

test("a rectangle on a page turned a quarter is saved in the page's own points", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start({ context: { url: `${server.origin}/rotated.pdf` } });
        await host.rendered();
        const box = await host.sheetBox();
        assert.ok(box.height > box.width, "the turned page stands upright");
        const scale = box.width / 396;
        await host.page.click('[data-tool="rect"]');
        const from = [box.x + 20 * scale, box.y + 30 * scale];
        const to = [box.x + 120 * scale, box.y + 80 * scale];
        await host.drag(from, to);
        const item = (await host.nextCall("markups.save")).args[1][0];
        // Turned clockwise, the view's left edge is the page's bottom edge.
        near(item.object.x, 30, 1.5, "x");
        near(item.object.y, 20, 1.5, "y");
        near(item.object.w, 50, 1.5, "w");
        near(item.object.h, 100, 1.5, "h");
    } finally {
        await host.close();
    }
});

test("results show as pending, as the server's markup on conflict, and save is answered", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start({ markups: [rect("a"), rect("b", { x: 300 })] });
        await host.rendered();
        const box = await host.sheetBox();
        const scale = box.width / 612;
        const centre = (m) => [box.x + (m.x + m.w / 2) * scale, box.y + (396 - m.y - m.h / 2) * scale];

        // Move "a": the result is queued.
        await host.drag(centre(rect("a")), [centre(rect("a"))[0] + 20, centre(rect("a"))[1]]);
        const first = await host.nextCall("markups.save", 0);
        const moved = first.args[1][0].object;
        await host.answer(first, [{ uuid: "a", op: "update", status: "queued", markup: { ...moved, pending: true, write_version: 0 } }]);
        await host.page.waitForSelector('#markupList li[data-id="a"] .pending-badge');
        assert.match(await host.page.textContent('#markupList li[data-id="a"] .outcome'), /^Pending/);

        // Move "b": the server had changed it meanwhile. A "save" arriving now waits for the result.
        await host.drag(centre(rect("b", { x: 300 })), [centre(rect("b", { x: 300 }))[0], centre(rect("b", { x: 300 }))[1] + 25]);
        const second = await host.nextCall("markups.save", 1);
        await host.deliver({ type: "save", id: 31 });
        await new Promise((resolve) => setTimeout(resolve, 150));
        assert.equal(host.transcript.find((m) => m.type === "saved"), undefined, "save waits for the open result");
        const server = rect("b", { x: 420, y: 250, color: "#00aa00", author_name: "Bo" });
        await host.answer(second, [{ uuid: "b", op: "update", status: "conflict", markup: server, write_version: 9, message: "Bo changed this markup meanwhile." }]);
        await waitFor(() => host.transcript.find((m) => m.type === "saved"), "saved");
        assert.deepEqual(host.transcript.find((m) => m.type === "saved"), { type: "saved", id: 31, ok: false });
        assert.match(await host.page.textContent('#markupList li[data-id="b"] .outcome-conflict'), /Bo changed this markup meanwhile\./);
        const shape = await host.page.$eval('#overlay g[data-id="b"] rect', (r) => ({ x: Number(r.getAttribute("x")), stroke: r.getAttribute("stroke") }));
        near(shape.x, 420 * scale, 0.5, "the server's position is drawn");
        assert.equal(shape.stroke, "#00aa00");

        // A later round of edits that all succeed answers ok.
        await host.drag(centre(rect("a", { x: moved.x })), [centre(rect("a", { x: moved.x }))[0] + 10, centre(rect("a", { x: moved.x }))[1]]);
        const third = await host.nextCall("markups.save", 2);
        await host.answer(third, [{ uuid: "a", op: "update", status: "ok" }]);
        await host.deliver({ type: "save", id: 32 });
        await waitFor(() => host.transcript.find((m) => m.type === "saved" && m.id === 32), "saved 32");
        assert.deepEqual(host.transcript.filter((m) => m.type === "saved").at(-1), { type: "saved", id: 32, ok: true });
    } finally {
        await host.close();
    }
});

test("a markups event replaces changed markups and removes deleted ones", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start({ markups: [rect("a"), rect("b", { x: 300 }), rect("c", { x: 400 })] });
        await host.rendered();
        await host.page.waitForSelector('#overlay g[data-id="c"]');
        await host.deliver({ type: "event", name: "markups", payload: { changed: [rect("a", { x: 50, author_name: "Cy" }), rect("d", { x: 200 })], deleted: ["b", "c"] } });
        await waitFor(async () => (await host.page.$('#overlay g[data-id="b"]')) === null, "b removed");
        const ids = await host.page.$$eval("#overlay g.markup", (nodes) => nodes.map((n) => n.dataset.id).sort());
        assert.deepEqual(ids, ["a", "d"]);
        const listed = await host.page.$$eval("#markupList li.entry", (nodes) => nodes.map((n) => n.dataset.id).sort());
        assert.deepEqual(listed, ["a", "d"]);
        assert.equal(await host.page.textContent('#markupList li[data-id="a"] .meta'), "Cy · open");
    } finally {
        await host.close();
    }
});

test("markup texts from others show as text and run nothing", async () => {
    const host = await openPage(browser, server);
    try {
        const attack = `<img src=x onerror="window.__xss=1">`;
        const markups = [
            { id: "t", kind: "text", page: 1, color: "#000000", width: 1, x: 100, y: 200, w: 200, h: 20, text: attack, size: 12, author_name: attack, status: attack, comments: [{ body: attack, author_name: attack }], pending_comments: [attack] },
            { id: "s", kind: `<svg onload="window.__xss=2">`, page: 1, author_name: "Dee", status: "closed", comments: ["<script>window.__xss=3</script>"] },
        ];
        await host.start({ markups });
        await host.rendered();
        await host.page.waitForSelector('#overlay g[data-id="t"] text');
        assert.equal(await host.page.textContent('#overlay g[data-id="t"] text'), attack);
        assert.equal(await host.page.textContent('#markupList li[data-id="t"] .text'), attack);
        assert.equal(await host.page.textContent('#markupList li[data-id="t"] .meta'), `${attack} · ${attack}`);
        // The unknown kind is listed with its author, status and comments, and not drawn.
        assert.equal(await host.page.textContent('#markupList li[data-id="s"] .meta'), "Dee · closed");
        assert.equal(await host.page.textContent('#markupList li[data-id="s"] .comment-body'), "<script>window.__xss=3</script>");
        assert.equal(await host.page.$('#overlay g[data-id="s"]'), null);
        // Nothing of it became markup, ran or loaded.
        await new Promise((resolve) => setTimeout(resolve, 200));
        assert.equal(await host.page.evaluate(() => document.querySelectorAll("img, #markupList script, #overlay script").length), 0);
        assert.equal(await host.page.evaluate(() => window.__xss), undefined);
        assert.ok(!server.requests.includes("/x"), "no request for the image");
        assert.deepEqual(host.foreign, []);
        // Clicking the foreign markup in the list cannot change it.
        await host.page.click('#markupList li[data-id="s"]');
        assert.equal(await host.page.isDisabled("#delete"), true);
    } finally {
        await host.close();
    }
});

test("the page's policy blocks inline script", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start();
        const csp = await host.page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
        assert.equal(csp, "default-src 'self'; script-src 'self'; worker-src 'self'; object-src 'none'");
        const outcome = await host.page.evaluate(() => new Promise((resolve) => {
            let violation = null;
            document.addEventListener("securitypolicyviolation", (e) => { violation = e.violatedDirective; });
            const script = document.createElement("script");
            script.textContent = "window.__inline = 1;";
            document.body.append(script);
            const button = document.createElement("button");
            button.setAttribute("onclick", "window.__inline = 2;");
            document.body.append(button);
            button.click();
            setTimeout(() => resolve({ ran: window.__inline ?? null, violation }), 100);
        }));
        assert.equal(outcome.ran, null);
        assert.match(outcome.violation ?? "", /^script-src/);
    } finally {
        await host.close();
    }
});

test("a sheet that cannot be loaded is reported with error", async () => {
    const table = [
        { why: "missing", url: "/missing.pdf" },
        { why: "not a PDF", url: "/broken.pdf" },
        { why: "another origin", url: "http://192.0.2.1/sheet.pdf" },
        { why: "no address", url: null },
    ];
    for (const row of table) {
        const host = await openPage(browser, server);
        try {
            await host.start({ context: { url: row.url && row.url.startsWith("/") ? `${server.origin}${row.url}` : row.url } });
            const error = await waitFor(() => host.transcript.find((m) => m.type === "error"), `error for ${row.why}`);
            assert.equal(typeof error.message, "string", row.why);
            assert.ok(error.message.length > 0, row.why);
            assert.equal(await host.page.isVisible("#notice"), true, row.why);
            assert.deepEqual(host.foreign, [], `${row.why}: nothing left the origin`);
        } finally {
            await host.close();
        }
    }
});

test("zoom, fit width and page switch keep markups on their page and points", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start({
            context: { url: `${server.origin}/two.pdf`, can_mark: false },
            markups: [rect("one"), rect("two", { page: 2, x: 10, y: 10, w: 50, h: 50 })],
        });
        await host.rendered();
        assert.equal(await host.page.textContent("#pageLabel"), "1 / 2");
        // Without the right to mark up, only selecting is offered.
        assert.deepEqual(await host.page.$$eval("[data-tool]", (b) => b.filter((x) => !x.disabled).map((x) => x.dataset.tool)), ["select"]);
        const rectX = () => host.page.$eval('#overlay g[data-id="one"] rect', (r) => Number(r.getAttribute("x")));
        const fitted = (await host.sheetBox()).width;
        near(await rectX(), 100 * fitted / 612, 0.5, "at fit width");

        await host.page.click("#zoomIn");
        await waitFor(async () => (await host.sheetBox()).width > fitted + 1, "the page grows");
        const zoomed = (await host.sheetBox()).width;
        near(zoomed / fitted, 1.25, 0.01, "one step of zoom");
        near(await rectX(), 100 * zoomed / 612, 0.5, "the markup follows the zoom");
        await host.page.click("#fitWidth");
        await waitFor(async () => Math.abs((await host.sheetBox()).width - fitted) < 1, "back to fit width");

        await host.page.click("#nextPage");
        await host.page.waitForSelector('#pageCanvas[data-rendered="2"]');
        assert.equal(await host.page.textContent("#pageLabel"), "2 / 2");
        await host.page.waitForSelector('#overlay g[data-id="two"]');
        assert.equal(await host.page.$('#overlay g[data-id="one"]'), null);
        const box = await host.sheetBox();
        near(box.width / box.height, 1, 0.01, "the second page's own size");
        // Selecting works without marking rights, moving does not save anything.
        const scale = box.width / 300;
        const centre = [box.x + 35 * scale, box.y + (300 - 35) * scale];
        await host.drag(centre, [centre[0] + 30, centre[1] + 30]);
        await host.page.waitForSelector('#markupList li[data-id="two"].selected');
        assert.deepEqual(host.calls("markups.save"), []);
        assert.equal(host.transcript.some((m) => m.type === "dirty"), false);
    } finally {
        await host.close();
    }
});

test("a comment on a selected markup goes to comments.add and shows until it is sent", async () => {
    const host = await openPage(browser, server);
    try {
        await host.start({ markups: [rect("a", { comments: [{ body: "Looks off", author_name: "Bo" }] })] });
        await host.rendered();
        await host.page.click('#markupList li[data-id="a"]');
        await host.page.fill("#commentInput", "  Checked on site  ");
        await host.page.click("#addComment");
        const add = await host.nextCall("comments.add");
        assert.deepEqual(add.args, [12, "a", "  Checked on site  "]);
        assert.equal(host.transcript.filter((m) => m.type === "dirty").at(-1).dirty, true);
        await host.answer(add, { status: "queued", markup: rect("a", { comments: [{ body: "Looks off", author_name: "Bo" }], pending_comments: ["  Checked on site  "] }) });
        await host.page.waitForSelector('#markupList li[data-id="a"] .pending-comment');
        const comments = await host.page.$$eval('#markupList li[data-id="a"] .comment', (nodes) => nodes.map((n) => n.textContent));
        assert.deepEqual(comments, ["Bo: Looks off", "  Checked on site  pending"]);
        await waitFor(() => host.transcript.filter((m) => m.type === "dirty").at(-1).dirty === false, "dirty false");

        await host.page.fill("#commentInput", "second");
        await host.page.click("#addComment");
        const failed = await host.nextCall("comments.add", 1);
        await host.deliver({ type: "reply", id: failed.id, ok: false, error: { message: "Comments can't be kept on this computer.", status: 400 } });
        await host.page.waitForSelector('#markupList li[data-id="a"] .outcome-error');
        assert.match(await host.page.textContent('#markupList li[data-id="a"] .outcome-error'), /Comments can't be kept on this computer\./);
    } finally {
        await host.close();
    }
});
