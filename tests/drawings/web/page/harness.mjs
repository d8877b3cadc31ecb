// A stand-in for the application on the other end of the channel: records what the
// page posts and lets a test answer each call when it chooses.
import { createChannel } from "../../../../OrveloCaptureCore/resources/DrawingEditor/protocol.mjs";
import { Session } from "../../../../OrveloCaptureCore/resources/DrawingEditor/session.mjs";

export function startSession() {
    const posted = [];
    const channel = createChannel((text) => posted.push(JSON.parse(text)));
    const session = new Session({ call: channel.call, post: channel.post });
    const calls = () => posted.filter((m) => m.type === "call");
    const dirtyFlags = () => posted.filter((m) => m.type === "dirty").map((m) => m.dirty);
    const lastCall = (method) => calls().filter((m) => m.method === method).at(-1);
    const answer = (call, result) => channel.settle({ type: "reply", id: call.id, ok: true, result });
    const refuse = (call, message, status) => channel.settle({ type: "reply", id: call.id, ok: false, error: { message, status } });
    const flush = () => new Promise((resolve) => setImmediate(resolve));
    return { posted, channel, session, calls, dirtyFlags, lastCall, answer, refuse, flush };
}

export async function loaded(markups, context = { can_mark: true }) {
    const h = startSession();
    const loading = h.session.load(7);
    h.answer(h.lastCall("markups.load"), { context, markups });
    await loading;
    return h;
}

export const rect = (id, extra = {}) => ({ id, kind: "rect", page: 1, color: "#ff0000", width: 2, x: 10, y: 20, w: 30, h: 40, ...extra });
