// The page's worker: runs tavro's WebAssembly module on the picked files,
// one folder job after another, and gives it the host it runs on (the
// functions that host_web.js hands on): the picked file to read, read in
// pieces, and a directory of the page's own whose files
// are kept as lists of Blobs, which the browser may hold on disk. Messages
// come in from the page in order and are taken in that order:
//   {type: 'start', wasm}          the module's bytes; the banner follows
//   {type: 'jobs', jobs: [{id, file, argument}]}
//   {type: 'zip', entries: [{name, blob, size, crc}]}
//   {type: 'label', id, blob}      a copy with the character set labelled
// and go out as {type: 'banner' | 'message' | 'progress' | 'done' | 'zip' |
// 'labelled' | 'label-failed' | 'failed', ...}.

const shiftJisDecoder = new TextDecoder('shift_jis');
// Names are the UTF-8 of the picked files' names (a name cut between its
// characters stays valid UTF-8).
const utf8Decoder = new TextDecoder('utf-8');
const PROGRESS_INTERVAL_MS = 100;

let tavro = null;       // the module, once it runs
let job = null;         // what the current folder job reads, and where it reports
const directory = new Map();  // name (one character a byte) -> file
const handles = [];     // open files: {file, picked} or {file, position}

function newFile() {
  return {pieces: [], size: 0, crc: 0, blob: null};
}

function blobOf(file) {
  if (file.blob === null) file.blob = new Blob(file.pieces, {type: 'application/octet-stream'});
  return file.blob;
}

function openHandle(entry) {
  let handle = handles.indexOf(null);
  if (handle < 0) handle = handles.push(null) - 1;
  handles[handle] = entry;
  return handle;
}

function reportProgress(entry, force) {
  const now = performance.now();
  if (!force && now - job.reportedAt < PROGRESS_INTERVAL_MS) return;
  job.reportedAt = now;
  postMessage({type: 'progress', id: job.id, done: entry.position,
               total: entry.picked ? entry.picked.size : entry.file.size});
}

// The next bytes of the open file `entry`, at most `size` of them; null at
// the end.
async function nextPiece(entry, source, size) {
  if (entry.reader === undefined) {
    const stream = source.stream();
    try {
      entry.reader = stream.getReader({mode: 'byob'});
      entry.piece = new ArrayBuffer(size);
    } catch (error) {
      entry.reader = stream.getReader();
      entry.piece = null;
    }
    entry.rest = null;
  }
  if (entry.piece !== null) {
    const result = await entry.reader.read(new Uint8Array(entry.piece, 0, size));
    if (result.done) return null;
    entry.piece = result.value.buffer;
    return result.value;
  }
  while (entry.rest === null || entry.rest.length === 0) {
    const result = await entry.reader.read();
    if (result.done) return null;
    entry.rest = result.value;
  }
  const bytes = entry.rest.subarray(0, size);
  entry.rest = entry.rest.subarray(bytes.length);
  return bytes;
}

const host = {
  openPicked() {
    return job && job.picked ? openHandle({picked: job.picked, position: 0}) : -1;
  },
  create(name) {
    if (name !== null && directory.has(name)) return -1;
    const file = newFile();
    if (name !== null) directory.set(name, file);
    return openHandle({file, position: 0});
  },
  name(handle, name) {
    if (directory.has(name)) return false;
    directory.set(name, handles[handle].file);
    return true;
  },
  rewind(handle) {
    const entry = handles[handle];
    if (entry.reader !== undefined) entry.reader.cancel();
    entry.reader = undefined;
    entry.position = 0;
    return true;
  },
  size(handle) {
    const entry = handles[handle];
    return entry.picked ? entry.picked.size : entry.file.size;
  },
  // Resolves to the count read into `buffer`, 0 at the end, -1 when the
  // file changed or went away since it was picked. Files are read from
  // start to end as streams, into one piece of memory that is used again
  // each time, so that memory stays the same however long the file is.
  // A browser whose file streams cannot read into given memory hands out
  // pieces of its own, of which what does not fit is kept for the next read.
  async read(handle, buffer) {
    const entry = handles[handle];
    const source = entry.picked || blobOf(entry.file);
    let bytes;
    try {
      bytes = await nextPiece(entry, source, buffer.length);
    } catch (error) {
      return -1;
    }
    if (bytes === null) return 0;
    buffer.set(bytes);
    entry.position += bytes.length;
    reportProgress(entry, entry.position === source.size);
    return bytes.length;
  },
  write(handle, bytes, pointer) {
    const file = handles[handle].file;
    try {
      file.pieces.push(new Blob([bytes]));
    } catch (error) {
      return false;
    }
    file.crc = tavro._tavro_web_crc32(file.crc, pointer, bytes.length) >>> 0;
    file.size += bytes.length;
    file.blob = null;
    return true;
  },
  close(handle) {
    const entry = handles[handle];
    if (entry.reader !== undefined) entry.reader.cancel();
    handles[handle] = null;
  },
  remove(name) {
    return directory.delete(name);
  },
  names(name, handle) {
    const entry = handles[handle];
    return entry.file !== undefined && directory.get(name) === entry.file;
  },
  exists(name) {
    return directory.has(name);
  },
  replace(from, to) {
    const file = directory.get(from);
    if (file === undefined) return false;
    directory.delete(from);
    directory.set(to, file);
    return true;
  },
  show(before, argument, after) {
    const text = {before: shiftJisDecoder.decode(before), argument: utf8Decoder.decode(argument),
                  after: shiftJisDecoder.decode(after)};
    postMessage(job ? {type: 'message', id: job.id, text} : {type: 'banner', text});
  },
};

function bytesOfName(name) {
  const bytes = new Uint8Array(name.length);
  for (let i = 0; i < name.length; ++i) bytes[i] = name.charCodeAt(i);
  return bytes;
}

function cString(pointer) {
  let text = '';
  for (let i = pointer; tavro.HEAPU8[i] !== 0; ++i) text += String.fromCharCode(tavro.HEAPU8[i]);
  return text;
}

// Calls `use` with the bytes, NUL-terminated, in the module's memory, and
// frees them once what it returns is there (a promise, for a call that
// reads files, has settled).
function withBytes(bytes, use) {
  const pointer = tavro._malloc(bytes.length + 1);
  tavro.HEAPU8.set(bytes, pointer);
  tavro.HEAPU8[pointer + bytes.length] = 0;
  let result;
  try {
    result = use(pointer);
  } catch (error) {
    tavro._free(pointer);
    throw error;
  }
  if (result instanceof Promise) return result.finally(() => tavro._free(pointer));
  tavro._free(pointer);
  return result;
}

async function runJob(request) {
  const argument = request.argument;
  const cutPointer = tavro._malloc(4);
  const name = withBytes(argument, (pointer) =>
      cString(tavro._tavro_web_mailbox_name(pointer, argument.length, cutPointer)));
  const cut = tavro.HEAP32[cutPointer >> 2] !== 0;
  tavro._free(cutPointer);
  const before = directory.get(name);
  job = {id: request.id, picked: request.file, reportedAt: 0};
  const messages = await withBytes(argument, (pointer) => tavro.ccall(
      'tavro_web_job', 'number', ['number', 'number'], [pointer, argument.length], {async: true}));
  job = null;
  const file = directory.get(name);
  const made = file !== undefined && file !== before;
  postMessage({type: 'done', id: request.id,
               mailbox: made ? {key: name, name: utf8Decoder.decode(bytesOfName(name)), cut,
                                blob: blobOf(file), size: file.size, crc: file.crc, messages}
                             : null});
}

// The names of the zip's entries: a byte Windows takes for no part of a
// file name (control bytes and : " < > | ? *) becomes "_", and a name that
// is then the same as an earlier one, in any letter case as Windows compares
// names, gets " (2)", " (3)"... so that unpacking the zip keeps every
// mailbox.
function zipNames(names) {
  const taken = new Set();
  return names.map((name) => {
    const safe = name.replace(/[\x00-\x1f\x7f:"<>|?*]/g, '_');
    let unique = safe;
    for (let n = 2; taken.has(unique.toUpperCase()); ++n) unique = `${safe} (${n})`;
    taken.add(unique.toUpperCase());
    return unique;
  });
}

function zipHeader(length) {
  const start = tavro._tavro_web_zip_header();
  return tavro.HEAPU8.slice(start, start + length);
}

// The archive as one Blob: each entry's header and its bytes, the central
// directory and the end records. Only the headers are new bytes.
function makeZip(entries) {
  const now = new Date();
  const dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const dosDate = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const encoder = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  let centralSize = 0;
  const names = zipNames(entries.map((entry) => entry.name));
  for (const [index, entry] of entries.entries()) {
    const name = encoder.encode(names[index]);
    const header = (isCentral) => withBytes(name, (pointer) => zipHeader(
        tavro._tavro_web_zip_entry(isCentral, pointer, name.length, entry.size, entry.crc, offset,
                                   dosTime, dosDate)));
    const local = header(0);
    const centralHeader = header(1);
    parts.push(local, entry.blob);
    central.push(centralHeader);
    centralSize += centralHeader.length;
    offset += local.length + entry.size;
  }
  const end = zipHeader(tavro._tavro_web_zip_end(entries.length, offset, centralSize));
  return new Blob(parts.concat(central, [end]), {type: 'application/zip'});
}

async function label(request) {
  const name = 'LABEL.$$L';
  job = {id: request.id, picked: request.blob, reportedAt: 0};
  const done = await withBytes(bytesOfName(name), (pointer) => tavro.ccall(
      'tavro_web_label', 'number', ['number'], [pointer], {async: true}));
  job = null;
  const file = directory.get(name);
  directory.delete(name);
  postMessage(done === 1 ? {type: 'labelled', id: request.id,
                            copy: {blob: blobOf(file), size: file.size, crc: file.crc}}
                         : {type: 'label-failed', id: request.id});
}

let queue = Promise.resolve();
onmessage = (event) => {
  const request = event.data;
  queue = queue.then(async () => {
    if (request.type === 'start') {
      tavro = await createTavro({wasmBinary: new Uint8Array(request.wasm), webHost: host});
      tavro._tavro_web_start();
    } else if (request.type === 'jobs') {
      for (const each of request.jobs) await runJob(each);
    } else if (request.type === 'zip') {
      postMessage({type: 'zip', blob: makeZip(request.entries)});
    } else if (request.type === 'label') {
      await label(request);
    }
  }).catch((error) => postMessage({type: 'failed', what: String(error)}));
};
