// Where links lead, by node's WHATWG URL parser, the rules browsers share: for each line of standard input,
// a JSON array [link, Host header] (strings whose characters are the bytes, Latin-1), one line out: "1"
// when the link, followed from the pages of that Host under http and under https, stays on that server, "0"
// when either page takes it elsewhere or cannot follow it. A Host header that names no server is judged
// with two placeholder servers in its place: the link stays only if it stays on each, that is if it names
// no server at all.
import { createInterface } from 'node:readline';

const PAGE = '/owa/ev.owa';

function follow(link, base) {
  try {
    return new URL(link, base);
  } catch {
    return null;
  }
}

function staysOn(link, scheme, host) {
  const page = new URL(scheme + '//' + host + PAGE);
  const url = follow(link, page);
  return url !== null && (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname === page.hostname;
}

// The Host header as the server's name, or null when a browser would not take it as one.
function ownHost(host) {
  if (host === '' || /[\x00-\x20\x7f/\\?#@]/.test(host)) return null;
  try {
    new URL('http://' + host + '/');
    return host;
  } catch {
    return null;
  }
}

function judge(link, host) {
  const own = ownHost(host);
  const hosts = own !== null ? [own] : ['a.invalid', 'b.invalid'];
  return hosts.every((h) => staysOn(link, 'http:', h) && staysOn(link, 'https:', h));
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
const out = [];
let pending = null;
const flush = () => {
  pending = null;
  process.stdout.write(out.join(''));
  out.length = 0;
};
lines.on('line', (line) => {
  const [link, host] = JSON.parse(line);
  out.push(judge(link, host) ? '1\n' : '0\n');
  if (pending === null) pending = setImmediate(flush);
});
