// The page's markups and their way into the outbox, without any DOM: edits become
// change items saved at once, results and pushed markups come back in, and the
// unsaved-changes flag follows from edits in progress and saves not yet answered.

import { dataOf, isDrawable, isObject } from "./markups.mjs";

const OK_STATUSES = ["ok", "queued"];
const NO_RESULT = "The app gave no result for this change.";

function markupsOf(list) {
    return Array.isArray(list) ? list.filter((m) => isObject(m) && typeof m.id === "string") : [];
}

export class Session {
    constructor({ call, post, onChange = () => {} }) {
        this.call = call;
        this.post = post;
        this.onChange = onChange;
        this.context = {};
        this.sheetId = null;
        this.markups = new Map();
        this.outcomes = new Map();        // uuid -> {status, message, op}
        this.commentOutcomes = new Map(); // uuid -> {status, message}
        this.edits = new Set();           // edits begun and not yet finished
        this.inFlight = new Map();        // uuid -> calls not yet answered
        this.calls = 0;
        this.dirty = false;
        this.roundOk = true;
        this.idleWaiters = [];
    }

    get canMark() {
        return this.context.can_mark === true;
    }

    list() {
        return [...this.markups.values()];
    }

    get(id) {
        return this.markups.get(id);
    }

    // Whether the user may change this markup (an id of null means a new one).
    canEdit(id) {
        if (!this.canMark)
            return false;
        return id === null || isDrawable(this.markups.get(id));
    }

    hasLocalEdit(id) {
        if ((this.inFlight.get(id) ?? 0) > 0)
            return true;
        for (const edit of this.edits) {
            if (edit.id === id)
                return true;
        }
        return false;
    }

    async load(sheetId) {
        this.sheetId = sheetId ?? null;
        const result = await this.call("markups.load", []);
        const answer = isObject(result) ? result : {};
        this.context = isObject(answer.context) ? answer.context : {};
        this.markups = new Map(markupsOf(answer.markups).map((m) => [m.id, m]));
        this.changed();
        return this.context;
    }

    beginEdit(id = null) {
        if (!this.canEdit(id))
            return null;
        const edit = { id };
        this.edits.add(edit);
        this.updateDirty();
        return edit;
    }

    cancelEdit(edit) {
        if (edit && this.edits.delete(edit))
            this.updateDirty();
    }

    // Ends an edit by saving what it changed: a new markup (with the first comment typed
    // for it), a changed one, or the removal of one.
    finishEdit(edit, change) {
        if (!edit || !this.edits.has(edit))
            return Promise.resolve();
        let item;
        let before = null;
        if (change.op === "create") {
            const markup = change.markup;
            this.markups.set(markup.id, markup);
            item = { op: "create", uuid: markup.id, object: dataOf(markup) };
            if (typeof change.comment === "string" && change.comment.trim() !== "")
                item.comment = change.comment;
        } else if (change.op === "update") {
            before = this.markups.get(change.markup.id) ?? null;
            if (!isDrawable(before) || !isDrawable(change.markup)) {
                this.cancelEdit(edit);
                return Promise.resolve();
            }
            this.markups.set(change.markup.id, change.markup);
            item = { op: "update", uuid: change.markup.id, object: dataOf(change.markup) };
        } else {
            before = this.markups.get(change.id) ?? null;
            if (!isDrawable(before)) {
                this.cancelEdit(edit);
                return Promise.resolve();
            }
            this.markups.delete(change.id);
            item = { op: "delete", uuid: change.id };
        }
        const task = this.saveItems([item], [before]);
        this.edits.delete(edit);
        this.changed();
        return task;
    }

    track(uuids, delta) {
        for (const uuid of uuids) {
            const n = (this.inFlight.get(uuid) ?? 0) + delta;
            if (n > 0)
                this.inFlight.set(uuid, n);
            else
                this.inFlight.delete(uuid);
        }
        this.calls += delta;
    }

    async saveItems(items, befores) {
        const uuids = items.map((i) => i.uuid);
        this.track(uuids, 1);
        this.updateDirty();
        let results;
        try {
            const answer = await this.call("markups.save", [this.sheetId, items]);
            results = Array.isArray(answer) ? answer : [];
        } catch (error) {
            results = items.map(() => ({ status: "error", message: error.message }));
        }
        this.track(uuids, -1);
        items.forEach((item, i) => this.applyResult(item, results[i], befores[i]));
        this.settled();
    }

    applyResult(item, result, before) {
        const r = isObject(result) ? result : { status: "error", message: NO_RESULT };
        const status = ["ok", "queued", "conflict", "error"].includes(r.status) ? r.status : "error";
        const outcome = { status, op: item.op };
        if (typeof r.message === "string" && r.message !== "")
            outcome.message = r.message;
        else if (status === "error")
            outcome.message = isObject(result) ? "This change was not saved." : NO_RESULT;
        if (status === "conflict" && isObject(r.markup))
            outcome.serverShown = true;
        if (!OK_STATUSES.includes(status))
            this.roundOk = false;
        this.outcomes.set(item.uuid, outcome);

        // A newer edit of the same markup is still on its way: its own result will tell.
        if (this.hasLocalEdit(item.uuid))
            return;
        if (isObject(r.markup)) {
            const shown = { ...r.markup, id: item.uuid };
            this.markups.set(item.uuid, shown);
        } else if (item.op === "delete" && status === "error" && before) {
            // The removal was refused, so the markup still exists; show it with its error.
            this.markups.set(item.uuid, before);
        } else if (status === "queued" && this.markups.has(item.uuid)) {
            this.markups.set(item.uuid, { ...this.markups.get(item.uuid), pending: true });
        }
    }

    async addComment(id, body) {
        if (typeof body !== "string" || body.trim() === "" || !this.markups.has(id) || !this.canMark)
            return;
        this.track([id], 1);
        this.updateDirty();
        let result;
        try {
            result = await this.call("comments.add", [this.sheetId, id, body]);
        } catch (error) {
            result = { status: "error", message: error.message };
        }
        this.track([id], -1);
        const r = isObject(result) ? result : { status: "error", message: NO_RESULT };
        const status = ["ok", "queued", "error"].includes(r.status) ? r.status : "error";
        const outcome = { status };
        if (typeof r.message === "string" && r.message !== "")
            outcome.message = r.message;
        else if (status === "error")
            outcome.message = "The comment could not be added.";
        if (status === "error")
            this.roundOk = false;
        this.commentOutcomes.set(id, outcome);
        if (isObject(r.markup) && !this.hasLocalEdit(id))
            this.markups.set(id, { ...r.markup, id });
        this.settled();
    }

    // The "markups" event: changed markups replace ours, deleted ones go, except those
    // that hold an edit of this page not yet answered, which keep the page's version.
    applyEvent(payload) {
        if (!isObject(payload))
            return;
        for (const markup of markupsOf(payload.changed)) {
            if (!this.hasLocalEdit(markup.id))
                this.markups.set(markup.id, markup);
        }
        if (Array.isArray(payload.deleted)) {
            for (const id of payload.deleted) {
                if (typeof id === "string" && !this.hasLocalEdit(id))
                    this.markups.delete(id);
            }
        }
        this.changed();
    }

    // Answers the application's "save": waits for the saves on their way, then tells
    // whether every result since the page last had no unsaved changes was ok or queued.
    async answerSave(id) {
        await this.idle();
        this.post("saved", { id, ok: this.roundOk && this.edits.size === 0 });
    }

    idle() {
        if (this.calls === 0)
            return Promise.resolve();
        return new Promise((resolve) => this.idleWaiters.push(resolve));
    }

    settled() {
        this.updateDirty();
        this.changed();
        if (this.calls === 0) {
            const waiters = this.idleWaiters;
            this.idleWaiters = [];
            waiters.forEach((resolve) => resolve());
        }
    }

    updateDirty() {
        const dirty = this.edits.size > 0 || this.calls > 0;
        if (dirty === this.dirty)
            return;
        if (dirty)
            this.roundOk = true;
        this.dirty = dirty;
        this.post("dirty", { dirty });
    }

    changed() {
        this.onChange();
    }
}
