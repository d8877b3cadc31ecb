// Mapping between PDF user space (points, y up, origin at the page box's lower left)
// and the view (CSS pixels, y down, origin at the shown page's top left). The page's
// own rotation turns the sheet clockwise in steps of 90 degrees, as PDF viewers do.

export function normalizeRotation(degrees) {
    const quarter = Math.round(Number(degrees) / 90);
    if (!Number.isFinite(quarter))
        return 0;
    return (((quarter % 4) + 4) % 4) * 90;
}

function normalizeBox(box) {
    const [a, b, c, d] = box;
    return [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)];
}

export function createView({ box, scale, rotation = 0 }) {
    const [x0, y0, x1, y1] = normalizeBox(box);
    const rot = normalizeRotation(rotation);
    const w = (x1 - x0) * scale;
    const h = (y1 - y0) * scale;
    const turned = rot === 90 || rot === 270;

    function toView(point) {
        const u = (point[0] - x0) * scale;
        const v = (y1 - point[1]) * scale;
        switch (rot) {
        case 90: return [h - v, u];
        case 180: return [w - u, h - v];
        case 270: return [v, w - u];
        default: return [u, v];
        }
    }

    function toPdf(point) {
        const [a, b] = point;
        let u = a;
        let v = b;
        if (rot === 90) { u = b; v = h - a; }
        else if (rot === 180) { u = w - a; v = h - b; }
        else if (rot === 270) { u = w - b; v = a; }
        return [x0 + u / scale, y1 - v / scale];
    }

    // A PDF rectangle {x, y, w, h} (lower left corner, positive size) as a view box.
    function rectToView(rect) {
        const p = toView([rect.x, rect.y]);
        const q = toView([rect.x + rect.w, rect.y + rect.h]);
        return {
            left: Math.min(p[0], q[0]),
            top: Math.min(p[1], q[1]),
            width: Math.abs(q[0] - p[0]),
            height: Math.abs(q[1] - p[1]),
        };
    }

    return {
        scale,
        rotation: rot,
        width: turned ? h : w,
        height: turned ? w : h,
        toView,
        toPdf,
        rectToView,
    };
}

// The PDF rectangle spanned by two PDF points, in either order.
export function rectBetween(p, q) {
    return {
        x: Math.min(p[0], q[0]),
        y: Math.min(p[1], q[1]),
        w: Math.abs(q[0] - p[0]),
        h: Math.abs(q[1] - p[1]),
    };
}

export const MIN_SCALE = 0.1;
export const MAX_SCALE = 8;

export function clampScale(scale) {
    if (!Number.isFinite(scale))
        return 1;
    return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

// The scale at which the (rotated) page fills the given width.
export function fitWidthScale(box, rotation, availableWidth) {
    const [x0, y0, x1, y1] = normalizeBox(box);
    const rot = normalizeRotation(rotation);
    const pageWidth = rot === 90 || rot === 270 ? y1 - y0 : x1 - x0;
    if (!(pageWidth > 0) || !(availableWidth > 0))
        return 1;
    return clampScale(availableWidth / pageWidth);
}
