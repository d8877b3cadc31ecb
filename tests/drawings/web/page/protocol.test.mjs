import { test } from "node:test";
import assert from "node:assert/strict";
import { CallFailure, createChannel, isMessage } from "../../../../OrveloCaptureCore/resources/DrawingEditor/protocol.mjs";

function channelWithLog() {
    const posted = [];
    const channel = createChannel((text) => posted.push(JSON.parse(text)));
    return { posted, channel };
}

test("calls carry distinct ids and settle only on a reply with the very same id", async () => {
    const { posted, channel } = channelWithLog();
    const results = [];
    const a = channel.call("markups.load").then((r) => results.push(["a", r]));
    const b = channel.call("markups.save", [1, []]).then((r) => results.push(["b", r]));
    const c = channel.call("comments.add", [1, "u", "x"]).catch((e) => results.push(["c", e]));
    const ids = posted.map((m) => m.id);
    assert.equal(new Set(ids).size, 3);
    assert.deepEqual(posted.map((m) => [m.type, m.method]), [["call", "markups.load"], ["call", "markups.save"], ["call", "comments.add"]]);
    assert.deepEqual(posted[1].args, [1, []]);

    // Near misses settle nothing: the id as text, an unknown id, a message that is no reply.
    for (const near of [
        { type: "reply", id: String(ids[0]), ok: true, result: "wrong" },
        { type: "reply", id: 999, ok: true, result: "wrong" },
        { type: "event", id: ids[0], ok: true, result: "wrong" },
        { type: "reply", id: [ids[0]], ok: true, result: "wrong" },
    ])
        assert.equal(channel.settle(near), false);
    assert.equal(channel.waitingCount, 3);

    // Replies may come in any order.
    assert.equal(channel.settle({ type: "reply", id: ids[2], ok: false, error: { message: "No outbox.", status: 400 } }), true);
    assert.equal(channel.settle({ type: "reply", id: ids[1], ok: true, result: [{ status: "ok" }] }), true);
    assert.equal(channel.settle({ type: "reply", id: ids[0], ok: true }), true);
    assert.equal(channel.settle({ type: "reply", id: ids[0], ok: true, result: "again" }), false, "a second reply finds no call");
    await Promise.all([a, b, c]);
    assert.deepEqual(results.map((r) => r[0]), ["c", "b", "a"]);
    assert.deepEqual(results.slice(1), [["b", [{ status: "ok" }]], ["a", null]]);
    const [, failure] = results[0];
    assert.ok(failure instanceof CallFailure);
    assert.equal(failure.message, "No outbox.");
    assert.equal(failure.status, 400);
    assert.equal(channel.waitingCount, 0);
});

test("failed replies without a usable error still fail the call with a sentence", async () => {
    const { posted, channel } = channelWithLog();
    for (const reply of [{ ok: false }, { ok: "true", result: 1 }, { ok: false, error: "boom" }, { ok: false, error: { message: 3, status: "500" } }]) {
        const pending = channel.call("x");
        channel.settle({ type: "reply", id: posted.at(-1).id, ...reply });
        const error = await pending.then(() => null, (e) => e);
        assert.ok(error instanceof CallFailure, JSON.stringify(reply));
        assert.equal(error.message, "The app did not answer.");
        assert.equal(error.status, 0);
    }
});

test("a call that cannot be posted fails at once instead of waiting for ever", async () => {
    const channel = createChannel(() => { throw new Error("no channel"); });
    await assert.rejects(channel.call("markups.load"), CallFailure);
    assert.equal(channel.waitingCount, 0);
});

test("a posted message keeps its type even when its fields name another", () => {
    const { posted, channel } = channelWithLog();
    channel.post("saved", { id: 4, ok: true, type: "error" });
    assert.deepEqual(posted, [{ id: 4, ok: true, type: "saved" }]);
});

test("only objects with a text type are messages", () => {
    const table = [
        [{ type: "start" }, true],
        [{ type: 1 }, false],
        [["start"], false],
        [null, false],
        ["{\"type\":\"start\"}", false],
        [{}, false],
    ];
    for (const [value, expected] of table)
        assert.equal(isMessage(value), expected, JSON.stringify(value));
});
