import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import * as M from "../../../../OrveloCaptureCore/resources/DrawingEditor/markups.mjs";

// The outbox strips these names from every change it keeps; read them from its source so
// the page never stores its drawing under one of them.
function outboxMetaKeys() {
    const source = readFileSync(fileURLToPath(new URL("../../../../OrveloCaptureCore/drawings/MarkupOutboxRules.cpp", import.meta.url)), "utf8");
    const body = source.slice(source.indexOf("metaKeys()"), source.indexOf("return keys;"));
    return [...body.matchAll(/QStringLiteral\("([^"]+)"\)/g)].map((m) => m[1]);
}

const drawn = {
    rect: M.createMarkup({ id: "r", kind: "rect", page: 1, color: "#112233", width: 2, points: [[10, 50], [40, 20]] }),
    cloud: M.createMarkup({ id: "c", kind: "cloud", page: 2, color: "#112233", width: 1, points: [[5, 5], [9, 9]] }),
    arrow: M.createMarkup({ id: "a", kind: "arrow", page: 1, color: "#112233", width: 4, points: [[0, 0], [3, 3], [30, 40]] }),
    pen: M.createMarkup({ id: "p", kind: "pen", page: 1, color: "#112233", width: 2, points: [[0, 0], [5, 1], [10, 8]] }),
    text: M.createMarkup({ id: "t", kind: "text", page: 1, color: "#112233", width: 2, points: [[100, 200]], text: "Fix", size: 10 }),
};

test("drawn markups keep their data under names the outbox leaves alone", () => {
    const meta = outboxMetaKeys();
    assert.equal(meta.length, 15, "the outbox's list of its own names was read");
    assert.ok(meta.includes("value") && meta.includes("label") && meta.includes("status"));
    for (const [kind, markup] of Object.entries(drawn)) {
        assert.equal(markup.kind, kind);
        assert.ok(M.isDrawable(markup), kind);
        for (const key of Object.keys(markup))
            assert.ok(!meta.includes(key), `${kind} stores "${key}", which the outbox strips`);
    }
});

test("new markups hold their geometry in PDF points", () => {
    assert.deepEqual([drawn.rect.x, drawn.rect.y, drawn.rect.w, drawn.rect.h], [10, 20, 30, 30], "corners in either order");
    assert.deepEqual([drawn.arrow.x1, drawn.arrow.y1, drawn.arrow.x2, drawn.arrow.y2], [0, 0, 30, 40], "tail and head only");
    assert.deepEqual(drawn.pen.points, [[0, 0], [5, 1], [10, 8]]);
    // Text hangs below the point clicked.
    assert.equal(drawn.text.x, 100);
    assert.equal(drawn.text.y + drawn.text.h, 200);
    assert.equal(drawn.text.text, "Fix");
    assert.equal(M.isSubstantial(drawn.cloud), true);
    assert.equal(M.isSubstantial(M.createMarkup({ id: "z", kind: "rect", page: 1, points: [[1, 1], [1.5, 30]] })), false, "a click is no rectangle");
    assert.equal(M.isSubstantial(M.createMarkup({ id: "z", kind: "pen", page: 1, points: [[1, 1]] })), false);
});

test("only markups of a known kind with their geometry are drawable", () => {
    const table = [
        [{ kind: "stamp", page: 1, x: 1, y: 1, w: 1, h: 1 }, false],
        [{ kind: "rect", page: 1, x: 1, y: 1, w: 1 }, false],
        [{ kind: "rect", page: "1", x: 1, y: 1, w: 1, h: 1 }, false],
        [{ kind: "arrow", page: 1, x1: 0, y1: 0, x2: 1, y2: Number.NaN }, false],
        [{ kind: "pen", page: 1, points: [] }, false],
        [{ kind: "pen", page: 1, points: [[1, 2], [3]] }, false],
        [{ kind: "pen", page: 1, points: [[1, 2]] }, true],
        [null, false],
        [["rect"], false],
    ];
    for (const [markup, expected] of table)
        assert.equal(M.isDrawable(markup), expected, JSON.stringify(markup));
});

test("resizing moves the dragged grip and keeps the opposite one", () => {
    const box = { id: "b", kind: "rect", page: 1, x: 10, y: 20, w: 30, h: 40 };
    const table = [
        ["x1y1", [50, 70], { x: 10, y: 20, w: 40, h: 50 }],
        ["x0y0", [0, 0], { x: 0, y: 0, w: 40, h: 60 }],
        ["x1y0", [20, 0], { x: 10, y: 0, w: 10, h: 60 }],
        ["x0y1", [60, 90], { x: 40, y: 20, w: 20, h: 70 }, "dragged past the opposite corner"],
    ];
    for (const [grip, point, expected, why] of table) {
        const r = M.resized(box, grip, point);
        assert.deepEqual({ x: r.x, y: r.y, w: r.w, h: r.h }, expected, why ?? grip);
    }
    const arrow = drawn.arrow;
    assert.deepEqual(M.resized(arrow, "head", [7, 8]), { ...arrow, x2: 7, y2: 8 });
    const pen = M.resized(drawn.pen, "x1y1", [20, 16]);
    assert.deepEqual(pen.points, [[0, 0], [10, 2], [20, 16]], "a stroke stretches with its box");
    const moved = M.moved(drawn.pen, 1, -1);
    assert.deepEqual(moved.points, [[1, -1], [6, 0], [11, 7]]);
});

test("hit testing finds the topmost drawable markup of the page", () => {
    const under = { id: "under", kind: "rect", page: 1, x: 0, y: 0, w: 100, h: 100 };
    const over = { id: "over", kind: "rect", page: 1, x: 40, y: 40, w: 20, h: 20 };
    const other = { id: "other", kind: "rect", page: 2, x: 0, y: 0, w: 100, h: 100 };
    const foreign = { id: "foreign", kind: "stamp", page: 1, x: 0, y: 0, w: 100, h: 100 };
    const list = [under, over, other, foreign];
    assert.equal(M.hitTest(list, 1, [50, 50], 1), "over");
    assert.equal(M.hitTest(list, 1, [10, 10], 1), "under");
    assert.equal(M.hitTest(list, 2, [50, 50], 1), "other");
    assert.equal(M.hitTest(list, 1, [200, 200], 1), null);
    assert.equal(M.hitTest([drawn.arrow], 1, [15, 20], 1), "a", "on the shaft");
    assert.equal(M.hitTest([drawn.arrow], 1, [25, 5], 1), null, "beside the shaft, inside its box");
});

test("only the display keys are left out of what is stored", () => {
    const markup = { ...drawn.text, pending: true, pending_comments: ["a"], pending_comment: "b", pending_conflict: {}, author_id: 3 };
    assert.deepEqual(M.dataOf(markup), { ...drawn.text, author_id: 3 });
});
