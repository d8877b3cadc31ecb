// The page itself: the channel to the application, the PDF through pdf.js, and the
// pointer work of the drawing tools. What it decides lives in the DOM-free modules.

import { createChannel, isMessage } from "./protocol.mjs";
import { Session } from "./session.mjs";
import { clampScale, createView, fitWidthScale } from "./geometry.mjs";
import * as M from "./markups.mjs";
import { drawOverlay, listEntry } from "./render.mjs";

const $ = (id) => document.getElementById(id);

const channel = createChannel((text) => window.webkit.messageHandlers.orvelo.postMessage(text));
const session = new Session({ call: channel.call, post: channel.post, onChange: () => refresh() });

const state = {
    started: false,
    pdf: null,
    page: null,
    pageNumber: 1,
    scale: 1,
    fit: true,
    view: null,
    tool: "select",
    selected: null,
    gesture: null,
    renderTask: null,
    textEdit: null,
};

function notice(text) {
    $("notice").textContent = text;
    $("notice").hidden = text === "";
}

function fail(message) {
    notice(message);
    channel.post("error", { message });
}

// The sheet comes from this page's own origin only.
function ownUrl(text) {
    if (typeof text !== "string" || text === "")
        return null;
    try {
        const url = new URL(text, window.location.href);
        return url.protocol === window.location.protocol && url.host === window.location.host ? url.href : null;
    } catch {
        return null;
    }
}

async function start(config) {
    const sheetId = config !== null && typeof config === "object" && typeof config.sheetId === "number" ? config.sheetId : null;
    let context;
    try {
        context = await session.load(sheetId);
    } catch (error) {
        fail(`The markups could not be loaded: ${error.message}`);
        return;
    }
    updateTools();
    const url = ownUrl(context.url);
    if (url === null) {
        fail("The drawing could not be opened: its address is not one this page may load.");
        return;
    }
    try {
        const lib = window.pdfjsLib;
        lib.GlobalWorkerOptions.workerSrc = "vendor/pdf.worker.js";
        state.pdf = await lib.getDocument({ url, isEvalSupported: false }).promise;
        await showPage(1);
    } catch (error) {
        fail(`The drawing could not be opened: ${error && error.message ? error.message : "unknown error"}`);
    }
}

async function showPage(number) {
    if (!state.pdf)
        return;
    const n = Math.min(Math.max(1, number), state.pdf.numPages);
    state.page = await state.pdf.getPage(n);
    state.pageNumber = n;
    $("pageLabel").textContent = `${n} / ${state.pdf.numPages}`;
    await layout();
}

async function layout() {
    const page = state.page;
    if (!page)
        return;
    if (state.fit)
        state.scale = fitWidthScale(page.view, page.rotate, $("viewer").clientWidth - 32);
    state.view = createView({ box: page.view, scale: state.scale, rotation: page.rotate });
    $("zoomLabel").textContent = `${Math.round(state.scale * 100)}%`;
    const ratio = window.devicePixelRatio || 1;
    const viewport = page.getViewport({ scale: state.scale * ratio, rotation: page.rotate });
    const canvas = $("pageCanvas");
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.style.width = `${state.view.width}px`;
    canvas.style.height = `${state.view.height}px`;
    $("sheet").style.width = `${state.view.width}px`;
    $("sheet").style.height = `${state.view.height}px`;
    refresh();
    if (state.renderTask)
        state.renderTask.cancel();
    const task = page.render({ canvasContext: canvas.getContext("2d"), viewport });
    state.renderTask = task;
    try {
        await task.promise;
        canvas.dataset.rendered = String(state.pageNumber);
    } catch (error) {
        if (!error || error.name !== "RenderingCancelledException")
            notice(`The page could not be drawn: ${error && error.message ? error.message : "unknown error"}`);
    } finally {
        if (state.renderTask === task)
            state.renderTask = null;
    }
}

function zoom(scale) {
    state.fit = false;
    state.scale = clampScale(scale);
    layout();
}

function selectedMarkup() {
    return state.selected ? session.get(state.selected) : undefined;
}

function refresh() {
    if (state.view) {
        const draft = state.gesture && state.gesture.draft ? state.gesture.draft : null;
        drawOverlay($("overlay"), state.view, session.list(), state.pageNumber, state.selected, draft);
    }
    const list = $("markupList");
    list.replaceChildren(...session.list().map((m) => listEntry(m, {
        outcome: session.outcomes.get(m.id),
        commentOutcome: session.commentOutcomes.get(m.id),
        selected: m.id === state.selected,
    })));
    const chosen = selectedMarkup();
    $("details").hidden = !chosen;
    $("delete").disabled = !chosen || !session.canEdit(chosen.id);
    const editableText = chosen && chosen.kind === "text" && session.canEdit(chosen.id);
    $("textRow").hidden = !editableText;
    if (editableText && !state.textEdit && document.activeElement !== $("markupText"))
        $("markupText").value = chosen.text ?? "";
    $("addComment").disabled = !chosen || !session.canMark;
}

function updateTools() {
    for (const button of document.querySelectorAll("[data-tool]")) {
        const drawing = button.dataset.tool !== "select";
        button.disabled = drawing && !session.canMark;
        button.classList.toggle("active", button.dataset.tool === state.tool);
        button.setAttribute("aria-pressed", String(button.dataset.tool === state.tool));
    }
}

function select(id) {
    commitTextEdit();
    state.selected = id;
    refresh();
}

// Pointer positions in view pixels and in PDF points.
function pointsOf(event) {
    const box = $("overlay").getBoundingClientRect();
    const v = [event.clientX - box.left, event.clientY - box.top];
    return { v, p: state.view.toPdf(v) };
}

function gripAt(markup, v) {
    for (const grip of M.handles(markup)) {
        const [x, y] = state.view.toView(grip.at);
        if (Math.abs(x - v[0]) <= 6 && Math.abs(y - v[1]) <= 6)
            return grip.name;
    }
    return null;
}

function style() {
    return { color: $("color").value, width: Number($("width").value) || M.DEFAULT_WIDTH };
}

function onPointerDown(event) {
    if (!state.view || event.button !== 0 || state.gesture)
        return;
    const { v, p } = pointsOf(event);
    if (state.tool === "select") {
        const current = selectedMarkup();
        const grip = current && M.isDrawable(current) && current.page === state.pageNumber && session.canEdit(current.id) ? gripAt(current, v) : null;
        const id = grip ? current.id : M.hitTest(session.list(), state.pageNumber, p, 4 / state.scale);
        select(id);
        if (id && session.canEdit(id))
            state.gesture = { mode: grip ? "resize" : "move", grip, id, start: p, startView: v, original: session.get(id), edit: null, draft: null };
    } else {
        const edit = session.beginEdit(null);
        if (!edit)
            return;
        state.gesture = { mode: "draw", kind: state.tool, points: [p], edit, draft: null };
        if (state.tool !== "text")
            state.gesture.draft = draftOf(state.gesture);
    }
    if (state.gesture)
        $("overlay").setPointerCapture(event.pointerId);
    refresh();
}

function draftOf(gesture) {
    const s = style();
    return M.createMarkup({
        id: gesture.draftId ?? (gesture.draftId = crypto.randomUUID()),
        kind: gesture.kind,
        page: state.pageNumber,
        color: s.color,
        width: s.width,
        points: gesture.points,
        text: $("newText").value,
        size: M.DEFAULT_TEXT_SIZE,
    });
}

function onPointerMove(event) {
    const g = state.gesture;
    if (!g)
        return;
    const { v, p } = pointsOf(event);
    if (g.mode === "draw") {
        if (g.kind === "pen")
            g.points.push(p);
        else if (g.kind !== "text")
            g.points = [g.points[0], p];
        if (g.kind !== "text")
            g.draft = draftOf(g);
    } else {
        if (!g.edit) {
            if (Math.hypot(v[0] - g.startView[0], v[1] - g.startView[1]) < 3)
                return;
            g.edit = session.beginEdit(g.id);
            if (!g.edit) {
                state.gesture = null;
                return;
            }
        }
        g.draft = g.mode === "move"
            ? M.moved(g.original, p[0] - g.start[0], p[1] - g.start[1])
            : M.resized(g.original, g.grip, p);
    }
    refresh();
}

function onPointerUp(event) {
    const g = state.gesture;
    if (!g)
        return;
    state.gesture = null;
    if (g.mode === "draw") {
        const markup = draftOf(g);
        if (!M.isSubstantial(markup)) {
            session.cancelEdit(g.edit);
        } else {
            const comment = $("firstComment").value;
            $("firstComment").value = "";
            state.selected = markup.id;
            session.finishEdit(g.edit, { op: "create", markup, comment });
        }
    } else if (g.edit) {
        if (g.draft && JSON.stringify(g.draft) !== JSON.stringify(g.original))
            session.finishEdit(g.edit, { op: "update", markup: g.draft });
        else
            session.cancelEdit(g.edit);
    }
    refresh();
}

function onPointerCancel() {
    const g = state.gesture;
    state.gesture = null;
    if (g && g.edit)
        session.cancelEdit(g.edit);
    refresh();
}

function restyleSelected() {
    const m = selectedMarkup();
    if (!m || !session.canEdit(m.id))
        return;
    const edit = session.beginEdit(m.id);
    const s = style();
    session.finishEdit(edit, { op: "update", markup: { ...m, color: s.color, width: s.width } });
}

function deleteSelected() {
    const m = selectedMarkup();
    if (!m || !session.canEdit(m.id))
        return;
    const edit = session.beginEdit(m.id);
    state.selected = null;
    session.finishEdit(edit, { op: "delete", id: m.id });
}

function onTextInput() {
    const m = selectedMarkup();
    if (!state.textEdit && m && m.kind === "text")
        state.textEdit = { id: m.id, edit: session.beginEdit(m.id) };
}

function commitTextEdit() {
    const t = state.textEdit;
    if (!t)
        return;
    state.textEdit = null;
    const m = session.get(t.id);
    const text = $("markupText").value;
    if (!m || !t.edit || m.text === text || text === "") {
        session.cancelEdit(t.edit);
        return;
    }
    session.finishEdit(t.edit, { op: "update", markup: { ...m, text } });
}

function addComment() {
    const m = selectedMarkup();
    const body = $("commentInput").value;
    if (!m || body.trim() === "")
        return;
    $("commentInput").value = "";
    session.addComment(m.id, body);
}

function receive(message) {
    if (!isMessage(message))
        return;
    switch (message.type) {
    case "start":
        if (!state.started) {
            state.started = true;
            start(message.config);
        }
        break;
    case "reply":
        channel.settle(message);
        break;
    case "event":
        if (message.name === "markups")
            session.applyEvent(message.payload);
        break;
    case "save":
        if (typeof message.id === "number") {
            commitTextEdit();
            session.answerSave(message.id);
        }
        break;
    default:
        break;
    }
}

function wire() {
    for (const button of document.querySelectorAll("[data-tool]")) {
        button.addEventListener("click", () => {
            state.tool = button.dataset.tool;
            updateTools();
        });
    }
    const overlay = $("overlay");
    overlay.addEventListener("pointerdown", onPointerDown);
    overlay.addEventListener("pointermove", onPointerMove);
    overlay.addEventListener("pointerup", onPointerUp);
    overlay.addEventListener("pointercancel", onPointerCancel);
    $("color").addEventListener("change", restyleSelected);
    $("width").addEventListener("change", restyleSelected);
    $("delete").addEventListener("click", deleteSelected);
    $("zoomIn").addEventListener("click", () => zoom(state.scale * 1.25));
    $("zoomOut").addEventListener("click", () => zoom(state.scale / 1.25));
    $("fitWidth").addEventListener("click", () => { state.fit = true; layout(); });
    $("prevPage").addEventListener("click", () => { select(null); showPage(state.pageNumber - 1); });
    $("nextPage").addEventListener("click", () => { select(null); showPage(state.pageNumber + 1); });
    $("markupText").addEventListener("input", onTextInput);
    $("markupText").addEventListener("change", commitTextEdit);
    $("addComment").addEventListener("click", addComment);
    $("markupList").addEventListener("click", (event) => {
        const entry = event.target.closest("li.entry");
        if (!entry)
            return;
        const m = session.get(entry.dataset.id);
        select(entry.dataset.id);
        if (m && typeof m.page === "number" && m.page !== state.pageNumber)
            showPage(m.page);
    });
    document.addEventListener("keydown", (event) => {
        const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement;
        if (!typing && (event.key === "Delete" || event.key === "Backspace"))
            deleteSelected();
    });
    let resizeTimer = 0;
    window.addEventListener("resize", () => {
        clearTimeout(resizeTimer);
        resizeTimer = setTimeout(() => { if (state.fit) layout(); }, 100);
    });
}

wire();
updateTools();
window.OrveloMarkupApp = { receive };
channel.post("ready");
