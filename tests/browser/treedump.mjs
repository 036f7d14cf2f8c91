// The tree parse5 builds for each page named on the command line, in the canonical dump that
// tests/judge/TreeDump.h writes for gumbo's tree, so that the two parsers can be compared line by line.
// Each page is read as UTF-8 (the caller hands over valid UTF-8 without a byte-order mark) and parsed as a
// document with scripting on, as the browser parses it. Output: for each page a line "#page <path>", then its
// dump, one node a line:
//   #mode no-quirks|limited-quirks|quirks
//   | <!DOCTYPE name "public" "system">   (first, wherever it stood; the identifiers only when either is
//                                          not empty)
//   | <name>, | <svg name>, | <math name>  (an element, its depth by two blanks a level)
//   |   ns name="value"                   (its attributes, by namespace and name, ns only for xlink,
//                                          xml, xmlns)
//   |   content                           (a template's content, its nodes one level deeper)
//   | "text"                              (text, adjacent texts as one)
//   | <!-- comment -->
// Text, values and comments are written with \\, \n, \r, \t and \xNN for the other control characters.
import { readFileSync } from 'node:fs';
import { parse } from 'parse5';

const NS = {
    'http://www.w3.org/1999/xhtml': '',
    'http://www.w3.org/2000/svg': 'svg ',
    'http://www.w3.org/1998/Math/MathML': 'math ',
};
const ATTR_NS = {
    'http://www.w3.org/1999/xlink': 'xlink ',
    'http://www.w3.org/XML/1998/namespace': 'xml ',
    'http://www.w3.org/2000/xmlns/': 'xmlns ',
};

function escape(text) {
    let out = '';
    for (const c of text) {
        const n = c.codePointAt(0);
        if (c === '\\') out += '\\\\';
        else if (c === '\n') out += '\\n';
        else if (c === '\r') out += '\\r';
        else if (c === '\t') out += '\\t';
        else if (n < 0x20 || n === 0x7f) out += '\\x' + n.toString(16).padStart(2, '0');
        else out += c;
    }
    return out;
}

function dumpChildren(nodes, depth, lines) {
    let text = null;
    const flush = () => {
        if (text !== null) lines.push('| ' + '  '.repeat(depth) + '"' + escape(text) + '"');
        text = null;
    };
    for (const node of nodes) {
        if (node.nodeName === '#text') {
            text = (text ?? '') + node.value;
            continue;
        }
        flush();
        const pad = '| ' + '  '.repeat(depth);
        if (node.nodeName === '#comment') {
            lines.push(pad + '<!-- ' + escape(node.data) + ' -->');
        } else if (node.nodeName === '#documentType') {
            const ids = node.publicId || node.systemId ? ` "${escape(node.publicId)}" "${escape(node.systemId)}"` : '';
            lines.push(pad + '<!DOCTYPE ' + escape(node.name) + ids + '>');
        } else {
            lines.push(pad + '<' + (NS[node.namespaceURI] ?? '? ') + node.tagName + '>');
            const attrs = node.attrs
                .map((a) => (a.namespace ? ATTR_NS[a.namespace] ?? '? ' : '') + a.name + '="' + escape(a.value) + '"')
                .sort();
            for (const a of attrs) lines.push(pad + '  ' + a);
            if (node.tagName === 'template' && node.content) {
                lines.push(pad + '  content');
                dumpChildren(node.content.childNodes, depth + 2, lines);
            } else {
                dumpChildren(node.childNodes, depth + 1, lines);
            }
        }
    }
    flush();
}

for (const path of process.argv.slice(2)) {
    const document = parse(readFileSync(path, 'utf8'), { scriptingEnabled: true });
    const lines = ['#page ' + path, '#mode ' + document.mode];
    // The doctype first: gumbo keeps it beside the document's nodes, not among them.
    const doctype = document.childNodes.filter((node) => node.nodeName === '#documentType');
    dumpChildren(doctype, 0, lines);
    dumpChildren(document.childNodes.filter((node) => node.nodeName !== '#documentType'), 0, lines);
    process.stdout.write(lines.join('\n') + '\n');
}
