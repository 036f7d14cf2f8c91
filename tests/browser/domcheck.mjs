// Compares the browser's own tree of a rewrite with its tree of the original page. Every node of the
// original must be in the rewrite, in the same order, with the same attributes, values and text; what the
// rewrite holds beyond that must be the worker's own, as the host's report of the edits shows it: elements
// whose tag and attributes an inserted text writes, attributes an inserted text writes, text an inserted
// text holds as text. What the original holds beyond the rewrite must be what a deleted text held.
//
// The knowledge of the edits comes from reading each inserted and deleted text on its own with a
// conforming tokenizer, so it says what the worker wrote, never what the worker meant: whether its values
// are the ones it meant is checked apart (workerValueFaults), against the values the test knows.
import { tokenize } from './editcheck.mjs';

const HTML_NS = 'http://www.w3.org/1999/xhtml';
// Elements the tree builder makes of itself around what an edit puts in (a colgroup around a col, a tbody
// around a row): without attributes, they give way to their children as the worker's own do.
const IMPLIED = new Set(['colgroup', 'tbody', 'tr']);

// Runs in the page: its tree as plain data, templates with their contents.
export function snapshotDom() {
    const HTML = 'http://www.w3.org/1999/xhtml';
    const walk = (node) => {
        switch (node.nodeType) {
        case Node.ELEMENT_NODE: {
            const kids = node.localName === 'template' && node.namespaceURI === HTML ? node.content.childNodes
                                                                                      : node.childNodes;
            return { t: 'e', name: node.localName, ns: node.namespaceURI,
                     attrs: Array.from(node.attributes, (a) => [a.name, a.value]), kids: Array.from(kids, walk) };
        }
        case Node.TEXT_NODE:
        case Node.CDATA_SECTION_NODE:
            return { t: 'x', text: node.data };
        case Node.COMMENT_NODE:
            return { t: 'c', text: node.data };
        case Node.DOCUMENT_TYPE_NODE:
            return { t: 'd', text: `${node.name}|${node.publicId}|${node.systemId}` };
        case Node.PROCESSING_INSTRUCTION_NODE:
            return { t: 'p', text: `${node.target} ${node.data}` };
        default:
            return { t: '?', text: String(node.nodeType) };
        }
    };
    return { t: 'e', name: '#document', ns: '', attrs: [], kids: Array.from(document.childNodes, walk) };
}

// The input stream as the browser's tokenizer sees it.
const newlines = (s) => s.replace(/\r\n?/g, '\n');

const tagKey = (name, attrs) => `${name}\u0000${attrs.map(([n, v]) => `${n}=${v}`).sort().join('\u0000')}`;
const pairKey = (name, value) => `${name}\u0000${value}`;

// What a set of edit texts writes: start tags, attributes, text and comments. An edit text that starts
// with markup is read as markup; one that starts with a blank and a name as attributes inside a tag; any
// other as a piece of a value or of text.
function readEditTexts(texts) {
    const out = { tags: new Set(), pairs: new Set(), text: [], comments: new Set() };
    const addTokens = (tokens) => {
        for (const t of tokens) {
            if (t.type === 'start') {
                const attrs = t.attrs.map((a) => [a.name, a.value]);
                out.tags.add(tagKey(t.name, attrs));
                for (const [n, v] of attrs)
                    out.pairs.add(pairKey(n, v));
            } else if (t.type === 'comment') {
                out.comments.add(t.text);
            }
        }
        const text = tokens.filter((t) => t.type === 'text').map((t) => t.text).join('');
        if (text)
            out.text.push(text);
    };
    for (const raw of texts.map(newlines)) {
        if (/^\s*</.test(raw)) {
            addTokens(tokenize(raw));
        } else if (/^\s*[^\s<>"'=/]+\s*(=|\s|$)/.test(raw) && !/^[^\s]*\/$/.test(raw)) {
            // Attributes inside a tag (a deleted attribute has no blank before it).
            const tag = tokenize(`<x ${raw}>`).find((t) => t.type === 'start');
            for (const a of tag ? tag.attrs : [])
                out.pairs.add(pairKey(a.name, a.value));
            if (!/^\s/.test(raw))
                out.text.push(raw);
        } else {
            out.text.push(raw);
        }
    }
    return out;
}

export function editKnowledge(insertTexts, deleteTexts) {
    return { inserted: readEditTexts(insertTexts), deleted: readEditTexts(deleteTexts) };
}

const cut = (s) => JSON.stringify(s.length > 100 ? `${s.slice(0, 100)}...` : s);

function describe(node) {
    if (!node)
        return 'nothing';
    const cut = (s) => JSON.stringify(s.length > 60 ? `${s.slice(0, 60)}...` : s);
    switch (node.t) {
    case 'e':
        return `<${node.ns && node.ns !== HTML_NS ? `${node.ns.split('/').pop()}:` : ''}${node.name}` +
               `${node.attrs.slice(0, 4).map(([n, v]) => ` ${n}=${cut(v)}`).join('')}${node.attrs.length > 4 ? ' ...' : ''}>`;
    case 'x':
        return `text ${cut(node.text)}`;
    case 'c':
        return `comment ${cut(node.text)}`;
    default:
        return `${node.t} ${cut(node.text)}`;
    }
}

const pathOf = (path, node) => `${path} > ${node.name}`;

// o becomes r by putting in pieces the edits wrote and taking out pieces the edits took: one run of
// change, a piece of one inserted text put in and a piece of one deleted text taken out.
function editedString(o, r, inserted, deleted) {
    if (o === r)
        return true;
    const within = (piece, pieces) => piece === '' || pieces.some((p) => p.includes(piece));
    const min = Math.min(o.length, r.length);
    let p = 0;
    while (p < min && o[p] === r[p])
        ++p;
    let s = 0;
    while (s < min && o[o.length - 1 - s] === r[r.length - 1 - s])
        ++s;
    // The run of change can sit anywhere the common ends overlap.
    for (let pre = Math.min(p, min); pre >= 0 && pre >= min - s - 1 - 64; --pre) {
        const suf = Math.min(s, min - pre);
        if (within(r.slice(pre, r.length - suf), inserted) && within(o.slice(pre, o.length - suf), deleted))
            return true;
        if (pre === 0)
            break;
    }
    return false;
}

class CTreeCompare {
    constructor(knowledge) {
        this.k = knowledge;
        this.faults = [];
        this.insertedText = knowledge.inserted.text;
        this.deletedText = knowledge.deleted.text;
    }

    fault(text) {
        if (this.faults.length < 12)
            this.faults.push(text);
    }

    workerOwn(node) {
        return node && node.t === 'e' && node.ns === HTML_NS && this.k.inserted.tags.has(tagKey(node.name, node.attrs));
    }

    // An element of the rewrite that gives way to its children: the worker's own, or one the tree builder
    // made around the worker's.
    givesWay(node) {
        return this.workerOwn(node) ||
               (node && node.t === 'e' && node.ns === HTML_NS && node.attrs.length === 0 && IMPLIED.has(node.name));
    }

    deletedOwn(node) {
        return node && node.t === 'e' && this.k.deleted.tags.has(tagKey(node.name, node.attrs));
    }

    attributeFaults(o, r, path) {
        const faults = [];
        const om = new Map(o.attrs);
        const rm = new Map(r.attrs);
        for (const [name, value] of o.attrs) {
            if (!rm.has(name)) {
                if (!this.k.deleted.pairs.has(pairKey(name, value)))
                    faults.push(`${path}: the rewrite loses the attribute ${name}=${JSON.stringify(value)} of ${describe(o)}`);
                continue;
            }
            const now = rm.get(name);
            if (now === value)
                continue;
            const replaced = this.k.deleted.pairs.has(pairKey(name, value)) && this.k.inserted.pairs.has(pairKey(name, now));
            if (!replaced && !editedString(value, now, this.insertedText, this.deletedText))
                faults.push(`${path}: the attribute ${name} of ${describe(o)} reads ${cut(value)} in the ` +
                            `original and ${cut(now)} in the rewrite`);
        }
        for (const [name, value] of r.attrs) {
            if (!om.has(name) && !this.k.inserted.pairs.has(pairKey(name, value)))
                faults.push(`${path}: the rewrite gives ${describe(o)} an attribute ${name}=${cut(value)} ` +
                            'that no edit writes');
        }
        return faults;
    }

    // Two lists of children; worker's elements of the rewrite and deleted elements of the original give
    // way to their children where the lists do not match as they stand.
    // A paragraph of the original whose rewrite ends before its children do gives back the rest, which
    // the tree builder put after it: a block element the worker puts in a paragraph ends it, and what
    // follows in the page follows the worker's element, in the same order.
    kids(oKids, rKids, path, paragraph = false) {
        const O = [...oKids];
        const R = [...rKids];
        let i = 0;
        let j = 0;
        const textRun = (list, at) => {
            let k = at;
            let text = '';
            while (k < list.length && list[k].t === 'x')
                text += list[k++].text;
            return { n: k - at, text };
        };
        while (i < O.length || j < R.length) {
            if (this.faults.length >= 12)
                return;
            const o = O[i];
            const r = R[j];
            if (o?.t === 'x' || r?.t === 'x') {
                // Text the worker's elements or deleted ones split or hold, read as one run.
                let ot = textRun(O, i);
                let rt = textRun(R, j);
                for (;;) {
                    if (this.workerOwn(R[j + rt.n]))
                        R.splice(j + rt.n, 1, ...R[j + rt.n].kids);
                    else if (this.deletedOwn(O[i + ot.n]))
                        O.splice(i + ot.n, 1, ...O[i + ot.n].kids);
                    else
                        break;
                    ot = textRun(O, i);
                    rt = textRun(R, j);
                }
                if (editedString(ot.text, rt.text, this.insertedText, this.deletedText)) {
                    i += ot.n;
                    j += rt.n;
                    continue;
                }
                if (this.givesWay(R[j + rt.n])) {
                    R.splice(j + rt.n, 1, ...R[j + rt.n].kids);
                    continue;
                }
                if (!rt.n && !R[j] && paragraph) {
                    // The worker's element ended the paragraph: the rest goes on after it.
                    return O.slice(i);
                }
                this.fault(`${path}: the original's ${ot.n ? describe({ t: 'x', text: ot.text }) : describe(o)} is ` +
                           `${rt.n ? describe({ t: 'x', text: rt.text }) : describe(r)} in the rewrite`);
                i += ot.n;
                j += rt.n;
                if (!ot.n && o)
                    ++i;
                if (!rt.n && r)
                    ++j;
                continue;
            }
            if (o && r && o.t === r.t) {
                // A worker's element beside one of the page's of that name is the worker's unless it is
                // that very element.
                const workers = this.workerOwn(r) && tagKey(o.name, o.attrs) !== tagKey(r.name, r.attrs);
                if (o.t === 'e' && o.name === r.name && o.ns === r.ns && !workers) {
                    const faults = this.attributeFaults(o, r, pathOf(path, o));
                    if (faults.length === 0 || (!this.givesWay(r) && !this.deletedOwn(o))) {
                        faults.forEach((f) => this.fault(f));
                        const rest = this.kids(o.kids, r.kids, pathOf(path, o), o.name === 'p' && o.ns === HTML_NS);
                        ++i;
                        ++j;
                        if (rest && rest.length) {
                            if (!this.workerOwn(R[j]))
                                this.fault(`${pathOf(path, o)}: the original's ${describe(rest[0])} is not in the rewrite`);
                            O.splice(i, 0, ...rest);
                        }
                        continue;
                    }
                } else if (o.t !== 'e' && (o.text === r.text ||
                                           (o.t === 'c' && editedString(o.text, r.text, this.insertedText, this.deletedText)))) {
                    ++i;
                    ++j;
                    continue;
                }
            }
            if (r && this.givesWay(r)) {
                R.splice(j, 1, ...r.kids);
                continue;
            }
            if (r?.t === 'c' && this.k.inserted.comments.has(r.text)) {
                ++j;
                continue;
            }
            if (o && this.deletedOwn(o)) {
                O.splice(i, 1, ...o.kids);
                continue;
            }
            if (o?.t === 'c' && this.k.deleted.comments.has(o.text)) {
                ++i;
                continue;
            }
            if (o && !r && paragraph)
                return O.slice(i);
            if (o) {
                this.fault(`${path}: the original's ${describe(o)} is not in the rewrite (found ${describe(r)})`);
                ++i;
                // The rest of the list is compared from the same node of the rewrite, if it is the
                // original's next one.
                if (r && !(O[i] && O[i].t === r.t && O[i].name === r.name))
                    ++j;
            } else {
                this.fault(`${path}: the rewrite adds ${describe(r)}, which no edit writes`);
                ++j;
            }
        }
        return null;
    }
}

// The faults of the rewrite's tree against the original's.
export function treeFaults(original, rewrite, knowledge) {
    const compare = new CTreeCompare(knowledge);
    compare.kids(original.kids, rewrite.kids, '#document');
    return compare.faults.map((f) => `the browser's tree: ${f}`);
}

// Every value the worker writes into an attribute so named, in the order of the rewrite's tree, must be
// the one the test knows the worker means.
export function workerValueFaults(original, rewrite, expected) {
    const faults = [];
    for (const { attribute, values } of expected) {
        const name = attribute.toLowerCase();
        const found = (tree) => {
            const out = [];
            const walk = (node) => {
                if (node.t !== 'e')
                    return;
                for (const [n, v] of node.attrs)
                    if (n === name)
                        out.push(v);
                node.kids.forEach(walk);
            };
            walk(tree);
            return out;
        };
        const before = found(original);
        const after = found(rewrite);
        if (before.length)
            faults.push(`the original already holds ${before.length} attribute(s) ${attribute}`);
        if (after.length !== values.length)
            faults.push(`the rewrite holds ${after.length} attribute(s) ${attribute} where the worker means ` +
                        `${values.length}: ${JSON.stringify(after)}`);
        for (let i = 0; i < Math.min(after.length, values.length); ++i) {
            if (after[i] !== values[i])
                faults.push(`the browser reads the ${attribute} of attachment ${i + 1} as ${JSON.stringify(after[i])}, ` +
                            `the worker means ${JSON.stringify(values[i])}`);
        }
    }
    return faults;
}
