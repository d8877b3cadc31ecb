// Drawing markups as SVG over the page canvas, and the list beside it. Every text of a
// markup or comment comes from other people and reaches the document as text only.

import { bounds, colorOf, handles, isDrawable, widthOf } from "./markups.mjs";

const SVG = "http://www.w3.org/2000/svg";

function svg(name, attributes = {}) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes))
        node.setAttribute(key, String(value));
    return node;
}

function html(name, className, text) {
    const node = document.createElement(name);
    if (className)
        node.className = className;
    if (text !== undefined)
        node.textContent = text;
    return node;
}

function cloudPath(box, radius) {
    const { left, top, width, height } = box;
    const corners = [[left, top], [left + width, top], [left + width, top + height], [left, top + height]];
    let d = `M ${corners[0][0]} ${corners[0][1]}`;
    for (let i = 0; i < 4; i++) {
        const [ax, ay] = corners[i];
        const [bx, by] = corners[(i + 1) % 4];
        const length = Math.hypot(bx - ax, by - ay);
        const bumps = Math.max(1, Math.round(length / (2 * radius)));
        const r = length / bumps / 2;
        for (let k = 1; k <= bumps; k++) {
            const x = ax + ((bx - ax) * k) / bumps;
            const y = ay + ((by - ay) * k) / bumps;
            d += ` A ${r} ${r} 0 0 1 ${x} ${y}`;
        }
    }
    return `${d} Z`;
}

function arrowHead(tail, head, size) {
    const angle = Math.atan2(head[1] - tail[1], head[0] - tail[0]);
    const spread = Math.PI / 7;
    const a = [head[0] - size * Math.cos(angle - spread), head[1] - size * Math.sin(angle - spread)];
    const b = [head[0] - size * Math.cos(angle + spread), head[1] - size * Math.sin(angle + spread)];
    return `${head[0]},${head[1]} ${a[0]},${a[1]} ${b[0]},${b[1]}`;
}

export function markupShape(markup, view) {
    const color = colorOf(markup);
    const stroke = Math.max(0.5, widthOf(markup) * view.scale);
    const group = svg("g", { "data-id": markup.id, "data-kind": markup.kind, class: "markup" });
    if (markup.pending === true)
        group.classList.add("pending");
    switch (markup.kind) {
    case "rect": {
        const b = view.rectToView(markup);
        group.append(svg("rect", { x: b.left, y: b.top, width: b.width, height: b.height, fill: "none", stroke: color, "stroke-width": stroke }));
        break;
    }
    case "cloud": {
        const b = view.rectToView(markup);
        group.append(svg("path", { d: cloudPath(b, Math.max(4, 8 * view.scale)), fill: "none", stroke: color, "stroke-width": stroke, "stroke-linejoin": "round" }));
        break;
    }
    case "arrow": {
        const tail = view.toView([markup.x1, markup.y1]);
        const head = view.toView([markup.x2, markup.y2]);
        group.append(svg("line", { x1: tail[0], y1: tail[1], x2: head[0], y2: head[1], stroke: color, "stroke-width": stroke, "stroke-linecap": "round" }));
        group.append(svg("polygon", { points: arrowHead(tail, head, Math.max(8, stroke * 4)), fill: color }));
        break;
    }
    case "pen": {
        const points = markup.points.map((p) => view.toView(p).join(",")).join(" ");
        group.append(svg("polyline", { points, fill: "none", stroke: color, "stroke-width": stroke, "stroke-linecap": "round", "stroke-linejoin": "round" }));
        break;
    }
    case "text": {
        const b = view.rectToView(markup);
        const size = (typeof markup.size === "number" && markup.size > 0 ? markup.size : 14) * view.scale;
        const text = svg("text", { x: b.left, y: b.top + size, fill: color, "font-size": size, "font-family": "sans-serif" });
        text.textContent = typeof markup.text === "string" ? markup.text : "";
        group.append(text);
        break;
    }
    default:
        break;
    }
    return group;
}

export function selectionShape(markup, view) {
    const group = svg("g", { class: "selection" });
    const b = view.rectToView(bounds(markup));
    group.append(svg("rect", { x: b.left - 3, y: b.top - 3, width: b.width + 6, height: b.height + 6, class: "selection-box" }));
    for (const grip of handles(markup)) {
        const [x, y] = view.toView(grip.at);
        group.append(svg("rect", { x: x - 4, y: y - 4, width: 8, height: 8, class: "grip", "data-grip": grip.name }));
    }
    return group;
}

export function drawOverlay(overlay, view, markups, page, selected, draft) {
    overlay.setAttribute("width", String(view.width));
    overlay.setAttribute("height", String(view.height));
    overlay.replaceChildren();
    for (const m of markups) {
        if (!isDrawable(m) || m.page !== page || (draft && draft.id === m.id))
            continue;
        overlay.append(markupShape(m, view));
    }
    if (draft && isDrawable(draft))
        overlay.append(markupShape(draft, view));
    const chosen = draft && draft.id === selected ? draft : markups.find((m) => m.id === selected);
    if (chosen && isDrawable(chosen) && chosen.page === page)
        overlay.append(selectionShape(chosen, view));
}

const KIND_NAMES = { rect: "Rectangle", cloud: "Cloud", arrow: "Arrow", text: "Text", pen: "Pen" };

function describeOutcome(outcome) {
    switch (outcome.status) {
    case "ok": return "Saved.";
    case "queued": return outcome.message ? `Pending: ${outcome.message}` : "Pending: kept on this computer until it can be sent.";
    case "conflict": {
        const why = `Conflict: ${outcome.message ?? "Someone else changed this markup meanwhile."}`;
        return outcome.serverShown ? `${why} The server's version is shown.` : why;
    }
    default: return `Not saved: ${outcome.message ?? "This change was not saved."}`;
    }
}

function commentTexts(markup) {
    const out = [];
    if (Array.isArray(markup.comments)) {
        for (const c of markup.comments) {
            if (typeof c === "string") {
                out.push({ body: c });
            } else if (c !== null && typeof c === "object") {
                const body = typeof c.body === "string" ? c.body : typeof c.text === "string" ? c.text : "";
                const author = typeof c.author_name === "string" ? c.author_name : "";
                out.push({ body, author });
            }
        }
    }
    if (Array.isArray(markup.pending_comments)) {
        for (const c of markup.pending_comments)
            out.push({ body: typeof c === "string" ? c : String(c ?? ""), pending: true });
    }
    return out;
}

export function listEntry(markup, { outcome, commentOutcome, selected }) {
    const item = html("li", "entry");
    item.dataset.id = markup.id;
    if (selected)
        item.classList.add("selected");
    const drawable = isDrawable(markup);
    const head = html("div", "entry-head");
    const kind = drawable ? KIND_NAMES[markup.kind] : `Other markup${typeof markup.kind === "string" ? ` (${markup.kind})` : ""}`;
    head.append(html("span", "kind", kind));
    if (typeof markup.page === "number")
        head.append(html("span", "page", `p. ${markup.page}`));
    if (markup.pending === true)
        head.append(html("span", "badge pending-badge", "pending"));
    item.append(head);
    const author = typeof markup.author_name === "string" && markup.author_name !== "" ? markup.author_name : "Unknown author";
    const status = typeof markup.status === "string" && markup.status !== "" ? markup.status : "open";
    item.append(html("div", "meta", `${author} · ${status}`));
    if (typeof markup.text === "string" && markup.text !== "")
        item.append(html("div", "text", markup.text));
    if (outcome)
        item.append(html("div", `outcome outcome-${outcome.status}`, describeOutcome(outcome)));
    const comments = commentTexts(markup);
    if (comments.length > 0) {
        const list = html("ul", "comments");
        for (const c of comments) {
            const li = html("li", c.pending ? "comment pending-comment" : "comment");
            if (c.author)
                li.append(html("span", "comment-author", `${c.author}: `));
            li.append(html("span", "comment-body", c.body));
            if (c.pending)
                li.append(html("span", "badge", "pending"));
            list.append(li);
        }
        item.append(list);
    }
    if (commentOutcome && commentOutcome.status === "error")
        item.append(html("div", "outcome outcome-error", `Comment not added: ${commentOutcome.message}`));
    return item;
}
