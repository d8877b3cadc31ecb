// The page's own markup format: {"id", "kind", "page", "color", "width", geometry in
// PDF points, "text"}. Boxes ("rect", "cloud", "text") hold "x", "y" (lower left), "w",
// "h"; arrows "x1", "y1" (tail) and "x2", "y2" (head); pen strokes "points" [[x, y], ...].
// None of these names is one the outbox strips as its own, so nothing drawn is lost there.

export const KINDS = Object.freeze(["rect", "cloud", "arrow", "text", "pen"]);
const BOX_KINDS = ["rect", "cloud", "text"];

// Keys the application adds for display; they describe the outbox, not the drawing.
export const DISPLAY_KEYS = Object.freeze(["pending", "pending_comments", "pending_comment", "pending_conflict"]);

export const DEFAULT_COLOR = "#fd571d";
export const DEFAULT_WIDTH = 2;
export const DEFAULT_TEXT_SIZE = 14;

const isNumber = (v) => typeof v === "number" && Number.isFinite(v);
const isPoint = (p) => Array.isArray(p) && p.length >= 2 && isNumber(p[0]) && isNumber(p[1]);

export function isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Whether the page knows how to draw this markup. Anything else is listed only, and never
// drawn, moved or written back, so markups of other clients survive as they are.
export function isDrawable(markup) {
    if (!isObject(markup) || !KINDS.includes(markup.kind) || !isNumber(markup.page))
        return false;
    if (BOX_KINDS.includes(markup.kind))
        return isNumber(markup.x) && isNumber(markup.y) && isNumber(markup.w) && isNumber(markup.h);
    if (markup.kind === "arrow")
        return isNumber(markup.x1) && isNumber(markup.y1) && isNumber(markup.x2) && isNumber(markup.y2);
    return Array.isArray(markup.points) && markup.points.length > 0 && markup.points.every(isPoint);
}

export function colorOf(markup) {
    return typeof markup.color === "string" && /^#[0-9a-fA-F]{6}$/.test(markup.color) ? markup.color : DEFAULT_COLOR;
}

export function widthOf(markup) {
    return isNumber(markup.width) && markup.width > 0 ? Math.min(markup.width, 50) : DEFAULT_WIDTH;
}

// The markup as it is sent to be stored: without the display keys.
export function dataOf(markup) {
    const data = {};
    for (const [key, value] of Object.entries(markup)) {
        if (!DISPLAY_KEYS.includes(key))
            data[key] = value;
    }
    return data;
}

function round(v) {
    return Math.round(v * 100) / 100;
}

function boxFrom(p, q) {
    return {
        x: round(Math.min(p[0], q[0])),
        y: round(Math.min(p[1], q[1])),
        w: round(Math.abs(q[0] - p[0])),
        h: round(Math.abs(q[1] - p[1])),
    };
}

// A new markup of a drawing tool from PDF points: two corners for boxes, tail and head
// for arrows, the stroke for pens, the anchor (top left) for text.
export function createMarkup({ id, kind, page, color, width, points, text, size }) {
    const base = { id, kind, page, color, width };
    const first = points[0];
    const last = points[points.length - 1];
    switch (kind) {
    case "rect":
    case "cloud":
        return { ...base, ...boxFrom(first, last) };
    case "arrow":
        return { ...base, x1: round(first[0]), y1: round(first[1]), x2: round(last[0]), y2: round(last[1]) };
    case "pen":
        return { ...base, points: points.map((p) => [round(p[0]), round(p[1])]) };
    case "text": {
        const fontSize = isNumber(size) && size > 0 ? size : DEFAULT_TEXT_SIZE;
        const body = typeof text === "string" && text !== "" ? text : "Text";
        const w = Math.max(fontSize, body.length * fontSize * 0.6);
        const h = fontSize * 1.4;
        return { ...base, x: round(first[0]), y: round(first[1] - h), w: round(w), h: round(h), text: body, size: fontSize };
    }
    default:
        throw new Error(`unknown kind ${kind}`);
    }
}

// Whether a drawn shape is big enough to keep rather than a stray click.
export function isSubstantial(markup, minimum = 2) {
    const b = bounds(markup);
    if (markup.kind === "text")
        return true;
    if (markup.kind === "pen")
        return markup.points.length >= 2 && (b.w >= minimum || b.h >= minimum);
    if (markup.kind === "arrow")
        return Math.hypot(markup.x2 - markup.x1, markup.y2 - markup.y1) >= minimum;
    return b.w >= minimum && b.h >= minimum;
}

export function bounds(markup) {
    if (BOX_KINDS.includes(markup.kind))
        return { x: markup.x, y: markup.y, w: markup.w, h: markup.h };
    const pts = markup.kind === "arrow"
        ? [[markup.x1, markup.y1], [markup.x2, markup.y2]]
        : markup.points;
    const xs = pts.map((p) => p[0]);
    const ys = pts.map((p) => p[1]);
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

export function moved(markup, dx, dy) {
    const next = { ...markup };
    if (BOX_KINDS.includes(markup.kind)) {
        next.x = round(markup.x + dx);
        next.y = round(markup.y + dy);
    } else if (markup.kind === "arrow") {
        next.x1 = round(markup.x1 + dx);
        next.y1 = round(markup.y1 + dy);
        next.x2 = round(markup.x2 + dx);
        next.y2 = round(markup.y2 + dy);
    } else {
        next.points = markup.points.map((p) => [round(p[0] + dx), round(p[1] + dy)]);
    }
    return next;
}

// Grips that resize a markup, as PDF points: the arrow's two ends, else the box corners.
export function handles(markup) {
    if (markup.kind === "arrow")
        return [{ name: "tail", at: [markup.x1, markup.y1] }, { name: "head", at: [markup.x2, markup.y2] }];
    const b = bounds(markup);
    return [
        { name: "x0y0", at: [b.x, b.y] },
        { name: "x1y0", at: [b.x + b.w, b.y] },
        { name: "x0y1", at: [b.x, b.y + b.h] },
        { name: "x1y1", at: [b.x + b.w, b.y + b.h] },
    ];
}

// The markup with the named grip dragged to a PDF point; the opposite corner stays put.
export function resized(markup, handle, point) {
    const next = { ...markup };
    if (markup.kind === "arrow") {
        if (handle === "tail") { next.x1 = round(point[0]); next.y1 = round(point[1]); }
        if (handle === "head") { next.x2 = round(point[0]); next.y2 = round(point[1]); }
        return next;
    }
    const b = bounds(markup);
    const fixed = [handle[1] === "0" ? b.x + b.w : b.x, handle[3] === "0" ? b.y + b.h : b.y];
    const box = boxFrom(fixed, point);
    if (markup.kind !== "pen")
        return { ...next, ...box };
    // Strokes stretch with their box; a flat stroke keeps its flat side.
    const sx = b.w > 0 ? box.w / b.w : 1;
    const sy = b.h > 0 ? box.h / b.h : 1;
    const fromX = handle[1] === "0" ? -1 : 1;
    const fromY = handle[3] === "0" ? -1 : 1;
    next.points = markup.points.map(([px, py]) => {
        const rx = fromX > 0 ? px - b.x : b.x + b.w - px;
        const ry = fromY > 0 ? py - b.y : b.y + b.h - py;
        const nx = fromX > 0 ? box.x + rx * sx : box.x + box.w - rx * sx;
        const ny = fromY > 0 ? box.y + ry * sy : box.y + box.h - ry * sy;
        return [round(nx), round(ny)];
    });
    return next;
}

function distanceToSegment(p, a, b) {
    const dx = b[0] - a[0];
    const dy = b[1] - a[1];
    const len2 = dx * dx + dy * dy;
    const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2));
    return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

function hits(markup, p, tolerance) {
    if (markup.kind === "arrow")
        return distanceToSegment(p, [markup.x1, markup.y1], [markup.x2, markup.y2]) <= tolerance + widthOf(markup) / 2;
    if (markup.kind === "pen") {
        const pts = markup.points;
        if (pts.length === 1)
            return Math.hypot(p[0] - pts[0][0], p[1] - pts[0][1]) <= tolerance;
        for (let i = 1; i < pts.length; i++) {
            if (distanceToSegment(p, pts[i - 1], pts[i]) <= tolerance + widthOf(markup) / 2)
                return true;
        }
        return false;
    }
    const b = bounds(markup);
    return p[0] >= b.x - tolerance && p[0] <= b.x + b.w + tolerance
        && p[1] >= b.y - tolerance && p[1] <= b.y + b.h + tolerance;
}

// The id of the topmost drawable markup of the page under a PDF point, or null.
export function hitTest(markups, page, point, tolerance) {
    for (let i = markups.length - 1; i >= 0; i--) {
        const m = markups[i];
        if (isDrawable(m) && m.page === page && hits(m, point, tolerance))
            return m.id;
    }
    return null;
}
