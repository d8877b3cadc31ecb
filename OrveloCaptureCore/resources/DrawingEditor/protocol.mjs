// The page's side of the "orvelo" channel: JSON text out, message objects in.
// Calls carry ids of their own and are settled only by the reply whose id is the
// very same value, so a late or foreign reply cannot settle another call.

export class CallFailure extends Error {
    constructor(message, status) {
        super(message);
        this.name = "CallFailure";
        this.status = status;
    }
}

const NO_ANSWER = "The app did not answer.";

export function isMessage(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
        && typeof value.type === "string";
}

export function createChannel(postText) {
    let nextId = 1;
    const waiting = new Map();

    function post(type, fields = {}) {
        postText(JSON.stringify({ ...fields, type }));
    }

    function call(method, args = []) {
        const id = nextId++;
        return new Promise((resolve, reject) => {
            waiting.set(id, { resolve, reject });
            try {
                post("call", { id, method, args });
            } catch (error) {
                waiting.delete(id);
                reject(new CallFailure(NO_ANSWER, 0));
            }
        });
    }

    // Settles the call the reply names; gives false when no call waits under that id.
    function settle(reply) {
        if (!isMessage(reply) || reply.type !== "reply" || !waiting.has(reply.id))
            return false;
        const { resolve, reject } = waiting.get(reply.id);
        waiting.delete(reply.id);
        if (reply.ok === true) {
            resolve(reply.result === undefined ? null : reply.result);
        } else {
            const error = reply.error !== null && typeof reply.error === "object" ? reply.error : {};
            const message = typeof error.message === "string" && error.message !== "" ? error.message : NO_ANSWER;
            const status = typeof error.status === "number" ? error.status : 0;
            reject(new CallFailure(message, status));
        }
        return true;
    }

    return {
        post,
        call,
        settle,
        get waitingCount() { return waiting.size; },
    };
}
