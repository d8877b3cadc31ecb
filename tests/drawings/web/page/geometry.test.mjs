import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { createView, fitWidthScale, normalizeRotation, rectBetween } from "../../../../OrveloCaptureCore/resources/DrawingEditor/geometry.mjs";
import { makePdf } from "../fixtures/pdf.mjs";
import { pdfjsBuildDir } from "../fixtures/pdfjs.mjs";

const close = (actual, expected, what) => {
    assert.equal(actual.length, expected.length, what);
    actual.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 1e-6, `${what}: ${JSON.stringify(actual)} != ${JSON.stringify(expected)}`));
};

// A 600 x 400 point box whose origin is not at zero, so an ignored offset shows.
const BOX = [50, 100, 650, 500];

test("page corners land on the view corners the rotation turns them to", () => {
    // [rotation, view size at scale 2, view position of the PDF lower left and upper right corners]
    const table = [
        [0, [1200, 800], [0, 800], [1200, 0]],
        [90, [800, 1200], [0, 0], [800, 1200]],
        [180, [1200, 800], [1200, 0], [0, 800]],
        [270, [800, 1200], [800, 1200], [0, 0]],
    ];
    for (const [rotation, size, lowerLeft, upperRight] of table) {
        const view = createView({ box: BOX, scale: 2, rotation });
        assert.deepEqual([view.width, view.height], size, `size at ${rotation}`);
        close(view.toView([50, 100]), lowerLeft, `lower left at ${rotation}`);
        close(view.toView([650, 500]), upperRight, `upper right at ${rotation}`);
    }
});

test("view and PDF points map back and forth at every zoom and rotation", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (const rotation of [0, 90, 180, 270, -90, 450])
        for (const scale of [0.25, 1, 1.5, 3.2]) {
            const view = createView({ box: BOX, scale, rotation });
            for (let i = 0; i < 50; i++) {
                const p = [50 + random() * 600, 100 + random() * 400];
                close(view.toPdf(view.toView(p)), p, `round trip at ${rotation}/${scale}`);
                const v = view.toView(p);
                assert.ok(v[0] >= -1e-9 && v[0] <= view.width + 1e-9 && v[1] >= -1e-9 && v[1] <= view.height + 1e-9, "inside the view");
            }
            const r = view.rectToView({ x: 100, y: 150, w: 60, h: 20 });
            assert.ok(r.width > 0 && r.height > 0);
            const turned = normalizeRotation(rotation) % 180 !== 0;
            close([r.width, r.height], turned ? [20 * scale, 60 * scale] : [60 * scale, 20 * scale], `rect size at ${rotation}`);
            // Dragging between two view points and mapping back gives the same rectangle.
            const back = rectBetween(view.toPdf([r.left, r.top]), view.toPdf([r.left + r.width, r.top + r.height]));
            close([back.x, back.y, back.w, back.h], [100, 150, 60, 20], `rect round trip at ${rotation}`);
        }
});

test("the view agrees with pdf.js's own viewport, which draws the canvas", async () => {
    const require = createRequire(import.meta.url);
    const lib = require(path.join(pdfjsBuildDir(), "pdf.js"));
    const data = new Uint8Array(makePdf([{ box: BOX, rotate: 90 }]));
    const doc = await lib.getDocument({ data, isEvalSupported: false }).promise;
    try {
        const page = await doc.getPage(1);
        assert.equal(page.rotate, 90);
        for (const rotation of [0, 90, 180, 270])
            for (const scale of [0.5, 1, 2.25]) {
                const theirs = page.getViewport({ scale, rotation });
                const ours = createView({ box: page.view, scale, rotation });
                close([ours.width, ours.height], [theirs.width, theirs.height], `size at ${rotation}/${scale}`);
                for (const p of [[50, 100], [650, 500], [123.5, 456.25], [600, 120]])
                    close(ours.toView(p), theirs.convertToViewportPoint(p[0], p[1]), `point ${p} at ${rotation}/${scale}`);
                for (const v of [[0, 0], [17, 230.5]])
                    close(ours.toPdf(v), theirs.convertToPdfPoint(v[0], v[1]), `view ${v} at ${rotation}/${scale}`);
            }
    } finally {
        await doc.destroy();
    }
});

test("fit width fills the width of the page as it is shown", () => {
    assert.equal(fitWidthScale(BOX, 0, 1200), 2);
    assert.equal(fitWidthScale(BOX, 90, 1200), 3);
    assert.equal(fitWidthScale(BOX, 270, 200), 0.5);
    assert.equal(fitWidthScale(BOX, 0, 0), 1, "no room yet");
    assert.equal(fitWidthScale([0, 0, 0, 0], 0, 800), 1, "an empty page box");
    assert.equal(fitWidthScale(BOX, 0, 1e9), 8, "clamped to the largest zoom");
});
