import { test } from "node:test";
import assert from "node:assert/strict";
import { loaded, rect, startSession } from "./harness.mjs";

test("loading asks markups.load and keeps only markups with an id", async () => {
    const h = startSession();
    const loading = h.session.load(7);
    assert.deepEqual(h.calls().map((c) => [c.method, c.args]), [["markups.load", []]]);
    h.answer(h.lastCall("markups.load"), { context: { url: "/sheet.pdf", can_mark: true }, markups: [rect("a"), { kind: "rect" }, "x", rect("b")] });
    const context = await loading;
    assert.equal(context.url, "/sheet.pdf");
    assert.deepEqual(h.session.list().map((m) => m.id), ["a", "b"]);
});

test("edits become change items for markups.save", async () => {
    const table = [
        {
            why: "a new markup carries its first comment exactly as typed",
            change: { op: "create", markup: rect("n1"), comment: "  see grid B  " },
            editing: null,
            item: { op: "create", uuid: "n1", object: rect("n1"), comment: "  see grid B  " },
        },
        {
            why: "a comment of blanks is no comment",
            change: { op: "create", markup: rect("n2"), comment: " \n " },
            editing: null,
            item: { op: "create", uuid: "n2", object: rect("n2") },
        },
        {
            why: "an update sends the whole markup without the display keys",
            change: { op: "update", markup: { ...rect("a", { x: 99 }), pending: true, pending_comments: ["c"], author_name: "Ann" } },
            editing: "a",
            item: { op: "update", uuid: "a", object: { ...rect("a", { x: 99 }), author_name: "Ann" } },
        },
        {
            why: "a removal names only the markup",
            change: { op: "delete", id: "a" },
            editing: "a",
            item: { op: "delete", uuid: "a" },
        },
    ];
    for (const row of table) {
        const h = await loaded([rect("a")]);
        const edit = h.session.beginEdit(row.editing);
        assert.ok(edit, row.why);
        h.session.finishEdit(edit, row.change);
        const save = h.lastCall("markups.save");
        assert.deepEqual(save.args, [7, [row.item]], row.why);
    }
});

test("markups the page does not own are never changed", async () => {
    const foreign = { id: "f", kind: "stamp", page: 1, stamp: "APPROVED" };
    const h = await loaded([rect("a"), foreign]);
    assert.equal(h.session.beginEdit("f"), null, "another client's kind");
    assert.equal(h.session.beginEdit("missing"), null);
    // An update that tries to turn a foreign markup into one of ours is dropped as well.
    const edit = h.session.beginEdit("a");
    h.session.finishEdit(edit, { op: "update", markup: { ...foreign, kind: "rect" } });
    assert.equal(h.lastCall("markups.save"), undefined);
    assert.deepEqual(h.session.get("f"), foreign);
    assert.equal(h.session.dirty, false);

    const readOnly = await loaded([rect("a")], { can_mark: false });
    assert.equal(readOnly.session.beginEdit(null), null);
    assert.equal(readOnly.session.beginEdit("a"), null);
    await readOnly.session.addComment("a", "hello");
    assert.equal(readOnly.lastCall("comments.add"), undefined);
});

test("each result status is applied to the markup and shown as its outcome", async () => {
    const server = { ...rect("a", { x: 500, color: "#00ff00" }), author_name: "Bo", status: "open" };
    const table = [
        { why: "ok", op: "update", result: { status: "ok", markup: { ...rect("a", { x: 99 }), write_version: 4 } }, x: 99, pending: undefined, outcome: { status: "ok", op: "update" } },
        { why: "queued without markup", op: "update", result: { status: "queued" }, x: 99, pending: true, outcome: { status: "queued", op: "update" } },
        { why: "queued with the row", op: "update", result: { status: "queued", markup: { ...rect("a", { x: 99 }), pending: true }, message: "This sheet has a newer revision." }, x: 99, pending: true, outcome: { status: "queued", op: "update", message: "This sheet has a newer revision." } },
        { why: "conflict shows the server's markup", op: "update", result: { status: "conflict", markup: server, message: "Bo changed it." }, x: 500, pending: undefined, outcome: { status: "conflict", op: "update", message: "Bo changed it.", serverShown: true } },
        { why: "error keeps the drawing and tells why", op: "update", result: { status: "error", message: "Refused." }, x: 99, pending: undefined, outcome: { status: "error", op: "update", message: "Refused." } },
        { why: "a status nobody knows is an error", op: "update", result: { status: "fine" }, x: 99, pending: undefined, outcome: { status: "error", op: "update", message: "This change was not saved." } },
        { why: "a missing result is an error", op: "update", result: undefined, x: 99, pending: undefined, outcome: { status: "error", op: "update", message: "The app gave no result for this change." } },
        { why: "a queued removal stays removed", op: "delete", result: { status: "queued" }, x: null, outcome: { status: "queued", op: "delete" } },
        { why: "a refused removal brings the markup back", op: "delete", result: { status: "error", message: "Locked." }, x: 10, pending: undefined, outcome: { status: "error", op: "delete", message: "Locked." } },
        { why: "a conflicting removal shows the server's markup", op: "delete", result: { status: "conflict", markup: server }, x: 500, pending: undefined, outcome: { status: "conflict", op: "delete", serverShown: true } },
        { why: "a conflict without the server's markup keeps ours", op: "update", result: { status: "conflict" }, x: 99, pending: undefined, outcome: { status: "conflict", op: "update" } },
    ];
    for (const row of table) {
        const h = await loaded([rect("a")]);
        const edit = h.session.beginEdit("a");
        const saving = h.session.finishEdit(edit, row.op === "delete" ? { op: "delete", id: "a" } : { op: "update", markup: rect("a", { x: 99 }) });
        h.answer(h.lastCall("markups.save"), row.result === undefined ? [] : [row.result]);
        await saving;
        const shown = h.session.get("a");
        if (row.x === null) {
            assert.equal(shown, undefined, row.why);
        } else {
            assert.equal(shown.x, row.x, row.why);
            assert.equal(shown.id, "a", row.why);
            assert.equal(shown.pending, row.pending, row.why);
        }
        assert.deepEqual(h.session.outcomes.get("a"), row.outcome, row.why);
    }
});

test("a failed save call marks every change of it as not saved", async () => {
    const h = await loaded([rect("a")]);
    const saving = h.session.finishEdit(h.session.beginEdit("a"), { op: "update", markup: rect("a", { y: 1 }) });
    h.refuse(h.lastCall("markups.save"), "Markups can't be saved on this computer.", 400);
    await saving;
    assert.deepEqual(h.session.outcomes.get("a"), { status: "error", op: "update", message: "Markups can't be saved on this computer." });
    assert.equal(h.session.get("a").y, 1);
});

test("pushed markups replace and remove ours, except those with an edit on its way", async () => {
    const h = await loaded([rect("mine"), rect("theirs"), rect("gone"), rect("kept")]);
    const saving = h.session.finishEdit(h.session.beginEdit("mine"), { op: "update", markup: rect("mine", { x: 77 }) });
    const dragging = h.session.beginEdit("kept");
    h.session.applyEvent({
        changed: [rect("mine", { x: 1 }), rect("theirs", { x: 2 }), rect("new", { x: 3 }), rect("kept", { x: 4 }), { kind: "rect" }],
        deleted: ["mine", "gone", "kept", 5],
    });
    assert.deepEqual(h.session.list().map((m) => [m.id, m.x]), [["mine", 77], ["theirs", 2], ["kept", 10], ["new", 3]]);

    // Once the result is in, the next push applies again.
    h.answer(h.lastCall("markups.save"), [{ status: "queued", markup: rect("mine", { x: 77, pending: true }) }]);
    await saving;
    h.session.cancelEdit(dragging);
    h.session.applyEvent({ changed: [rect("mine", { x: 5 })], deleted: ["kept"] });
    assert.deepEqual(h.session.list().map((m) => [m.id, m.x]), [["mine", 5], ["theirs", 2], ["new", 3]]);
    // Payloads of the wrong shape change nothing.
    for (const payload of [null, [], { changed: "x", deleted: {} }])
        h.session.applyEvent(payload);
    assert.equal(h.session.list().length, 3);
});

test("an older result does not undo a newer edit of the same markup", async () => {
    const h = await loaded([rect("a")]);
    const first = h.session.finishEdit(h.session.beginEdit("a"), { op: "update", markup: rect("a", { x: 20 }) });
    const firstCall = h.lastCall("markups.save");
    const second = h.session.finishEdit(h.session.beginEdit("a"), { op: "update", markup: rect("a", { x: 30 }) });
    const secondCall = h.lastCall("markups.save");
    assert.notEqual(firstCall.id, secondCall.id);
    h.answer(firstCall, [{ status: "queued", markup: rect("a", { x: 20, pending: true }) }]);
    await first;
    assert.equal(h.session.get("a").x, 30, "the newer drawing stays");
    h.answer(secondCall, [{ status: "queued", markup: rect("a", { x: 30, pending: true }) }]);
    await second;
    assert.equal(h.session.get("a").x, 30);
    assert.equal(h.session.get("a").pending, true);
});

test("dirty holds from the start of an edit until the last result arrives", async () => {
    const h = await loaded([rect("a"), rect("b")]);
    const s = h.session;
    assert.deepEqual(h.dirtyFlags(), []);

    const cancelled = s.beginEdit(null);
    assert.deepEqual(h.dirtyFlags(), [true]);
    s.cancelEdit(cancelled);
    assert.deepEqual(h.dirtyFlags(), [true, false]);

    const one = s.finishEdit(s.beginEdit("a"), { op: "update", markup: rect("a", { x: 1 }) });
    const two = s.finishEdit(s.beginEdit("b"), { op: "delete", id: "b" });
    const comment = s.addComment("a", "note");
    assert.deepEqual(h.dirtyFlags(), [true, false, true], "no flicker between overlapping saves");
    const [saveOne, saveTwo] = h.calls().filter((c) => c.method === "markups.save");
    h.answer(saveTwo, [{ status: "ok" }]);
    await two;
    h.answer(h.lastCall("comments.add"), { status: "queued" });
    await comment;
    assert.equal(s.dirty, true, "one save still open");
    h.answer(saveOne, [{ status: "queued" }]);
    await one;
    assert.deepEqual(h.dirtyFlags(), [true, false, true, false]);
});

test("save is answered once every save on its way is answered", async () => {
    const table = [
        { why: "all kept", statuses: ["ok", "queued"], ok: true },
        { why: "a conflict", statuses: ["queued", "conflict"], ok: false },
        { why: "an error", statuses: ["error", "ok"], ok: false },
    ];
    for (const row of table) {
        const h = await loaded([rect("a"), rect("b")]);
        const saves = ["a", "b"].map((id) => h.session.finishEdit(h.session.beginEdit(id), { op: "update", markup: rect(id, { x: 3 }) }));
        const answering = h.session.answerSave(41);
        await h.flush();
        assert.equal(h.posted.find((m) => m.type === "saved"), undefined, `${row.why}: waits`);
        const calls = h.calls().filter((c) => c.method === "markups.save");
        calls.forEach((c, i) => h.answer(c, [{ status: row.statuses[i] }]));
        await Promise.all([...saves, answering]);
        assert.deepEqual(h.posted.filter((m) => m.type === "saved"), [{ type: "saved", id: 41, ok: row.ok }], row.why);
    }

    // A new round of edits starts clean; an edit still open is unsaved.
    const h = await loaded([rect("a")]);
    const bad = h.session.finishEdit(h.session.beginEdit("a"), { op: "update", markup: rect("a", { x: 3 }) });
    h.answer(h.lastCall("markups.save"), [{ status: "error", message: "No." }]);
    await bad;
    const good = h.session.finishEdit(h.session.beginEdit("a"), { op: "update", markup: rect("a", { x: 4 }) });
    h.answer(h.lastCall("markups.save"), [{ status: "ok" }]);
    await good;
    await h.session.answerSave(1);
    h.session.beginEdit("a");
    await h.session.answerSave(2);
    assert.deepEqual(h.posted.filter((m) => m.type === "saved"), [{ type: "saved", id: 1, ok: true }, { type: "saved", id: 2, ok: false }]);
});

test("comments go to comments.add and their result updates the markup", async () => {
    const h = await loaded([rect("a")]);
    await h.session.addComment("a", "   ");
    assert.equal(h.lastCall("comments.add"), undefined, "a blank comment is not sent");
    const adding = h.session.addComment("a", " Check level ");
    assert.deepEqual(h.lastCall("comments.add").args, [7, "a", " Check level "]);
    h.answer(h.lastCall("comments.add"), { status: "queued", markup: rect("a", { pending_comments: [" Check level "] }) });
    await adding;
    assert.deepEqual(h.session.get("a").pending_comments, [" Check level "]);
    assert.deepEqual(h.session.commentOutcomes.get("a"), { status: "queued" });

    const failing = h.session.addComment("a", "again");
    h.answer(h.lastCall("comments.add"), { status: "error" });
    await failing;
    assert.deepEqual(h.session.commentOutcomes.get("a"), { status: "error", message: "The comment could not be added." });
});
