// The page: takes the picked or dropped files, hands them to the worker
// (tavroWorker, below in the same script, started from a Blob so that the
// page also works opened straight from the disk), and shows what each
// folder job says, its progress and its mailbox.

// The console's texts, each with its English beside it; "%s" is the name.
const ENGLISH = new Map([
  ['エラー： %s を開けません。', 'Error: cannot open %s.'],
  ['変換元： %s', 'Source: %s'],
  ['エラー： ファイルの形式が違います。', 'Error: the file is not a folder (it does not begin with JMF6).'],
  ['出力中： %s', 'Writing: %s'],
  ['エラー： %s を読み込めません。', 'Error: cannot read %s.'],
  ['エラー： %s に書き込めません。', 'Error: cannot write %s.'],
]);

const jobsElement = document.getElementById('jobs');
const allElement = document.getElementById('all');
const labelBox = document.getElementById('label-charset');
const nextElement = document.getElementById('next');
const jobs = new Map();       // id -> {element, bar, state, messages, mailbox, labelled, ...}
const mailboxes = new Map();  // mailbox name (bytes) -> the job that wrote it
let nextId = 1;
let pending = 0;              // requests to the worker not yet answered
let worker = null;
const objectUrls = new Map(); // element -> its object URL, revoked when replaced

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function setLink(link, blob) {
  const old = objectUrls.get(link);
  if (old) URL.revokeObjectURL(old);
  const url = URL.createObjectURL(blob);
  objectUrls.set(link, url);
  link.href = url;
}

// Shift_JIS for the names: the program splits and cuts them by bytes, as a
// Japanese DOS does. Built from the browser's decoder when a name first
// needs it; a character Shift_JIS has no code for becomes "_".
let shiftJisCodes = null;
function shiftJisOf(text) {
  if (shiftJisCodes === null && /[^\x00-\x7f]/.test(text)) {
    shiftJisCodes = new Map();
    const decoder = new TextDecoder('shift_jis', {fatal: true});
    for (let byte = 0xa1; byte <= 0xdf; ++byte) {
      shiftJisCodes.set(decoder.decode(new Uint8Array([byte])), [byte]);
    }
    for (let lead = 0x81; lead <= 0xfc; ++lead) {
      // 0xED and 0xEE hold copies of characters kept at 0xFA-0xFC too.
      if ((lead > 0x9f && lead < 0xe0) || lead === 0xed || lead === 0xee) continue;
      for (let trail = 0x40; trail <= 0xfc; ++trail) {
        if (trail === 0x7f) continue;
        let character;
        try {
          character = decoder.decode(new Uint8Array([lead, trail]));
        } catch (error) {
          continue;
        }
        if (!shiftJisCodes.has(character)) shiftJisCodes.set(character, [lead, trail]);
      }
    }
  }
  const bytes = [];
  for (const character of text) {
    const code = character.codePointAt(0);
    if (code < 0x80) bytes.push(code);
    else bytes.push(...(shiftJisCodes.get(character) || [0x5f]));
  }
  return new Uint8Array(bytes);
}

// Shows one console message with its English; returns both texts. The
// name goes in as it is: split and joined, not through String.replace,
// whose replacement text would take "$&", "$$" and the like for patterns.
function showMessage(list, text) {
  const item = element('li');
  const japanese = text.before + text.argument + text.after;
  item.append(element('span', 'ja', japanese));
  const english = ENGLISH.get(text.before + '%s' + text.after) ??
                  ENGLISH.get(text.before + text.after);
  const englishText = english === undefined ? '' : english.split('%s').join(text.argument);
  if (english !== undefined) item.append(element('span', 'en', englishText));
  list.append(item);
  return {ja: japanese, en: englishText};
}

// The card's state line, in Japanese and English; the state itself is the
// card's data-state, which its colours follow.
function setState(job, state, japanese, english) {
  job.element.dataset.state = state;
  job.state.replaceChildren(japanese, ' ', element('span', 'en', english));
}

// Brings the card into view, scrolling as little as it takes.
function showCard(job) {
  job.element.scrollIntoView({block: 'nearest'});
}

function addJob(file) {
  const id = nextId++;
  const card = element('section', 'job');
  const title = element('h2', '', file.name);
  title.id = `job-${id}`;
  card.setAttribute('aria-labelledby', title.id);
  card.append(title);
  const state = element('p', 'state');
  card.append(state);
  const bar = element('progress');
  bar.max = 1;
  bar.value = 0;
  bar.setAttribute('aria-label', `${file.name}: 進み具合 progress`);
  card.append(bar);
  const messages = element('ul', 'messages');
  card.append(messages);
  jobsElement.append(card);
  const job = {element: card, state, bar, messages, file, mailbox: null, labelled: null,
               link: null, reason: null};
  jobs.set(id, job);
  setState(job, 'waiting', '待っています', 'Waiting');
  return {id, file, argument: shiftJisOf(file.name)};
}

function plural(count, word) {
  return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
}

// A finished card's state line: the messages and the size of the very file
// its link gives (the labelled copy when the option is on), or that the
// labelled copy is still being made.
function showDone(job) {
  const count = job.mailbox.messages;
  const ja = `✓ 変換しました: ${count.toLocaleString('ja')} 通`;
  const en = `Converted: ${plural(count, 'message')}`;
  const labelling = labelBox.checked && job.labelled === null;
  const copy = currentCopy(job);
  const labelled = labelBox.checked && job.labelled !== job.mailbox;
  job.element.dataset.messages = count;
  if (labelling) {
    delete job.element.dataset.size;
    setState(job, 'done', `${ja}、Shift_JIS と明記した版を作っています…`,
             `${en}; making the copy labelled as Shift_JIS…`);
    return;
  }
  job.element.dataset.size = copy.size;
  const size = copy.size.toLocaleString('ja');
  setState(job, 'done',
           `${ja}、${size} バイト${labelled ? ' (Shift_JIS と明記した版)' : ''}`,
           `${en}, ${plural(copy.size, 'byte')}${labelled ? ' (labelled as Shift_JIS)' : ''}`);
}

// The name up to its extension, as the file was picked.
function bareName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// Says on the card why the mailbox's name is not the folder's own.
function explainName(job) {
  const name = job.mailbox.name;
  const bare = bareName(job.file.name);
  if (name === bare) return;
  const cut = shiftJisOf(bare).length > 8;
  const note = element('p', 'cut', cut
      ? `メールボックスの名前は「${name}」です。名前は Shift_JIS で 8 バイトまでなので、` +
        `「${bare}」を短くしました。`
      : `メールボックスの名前は「${name}」です (DOS の名前の規則による)。`);
  note.append(' ', element('span', 'en', cut
      ? `The mailbox is named "${name}": a name holds at most 8 bytes of Shift_JIS, ` +
        `so "${bare}" was cut.`
      : `The mailbox is named "${name}", by the DOS name rules.`));
  job.element.append(note);
}

function currentCopy(job) {
  return labelBox.checked && job.labelled ? job.labelled : job.mailbox;
}

function updateLink(job) {
  if (job.link === null) return;
  const copy = currentCopy(job);
  setLink(job.link, copy.blob);
  showDone(job);
}

// The zip of every mailbox now on the page, whenever there are two or more.
function updateZip() {
  const entries = [];
  for (const id of mailboxes.values()) {
    const job = jobs.get(id);
    const copy = currentCopy(job);
    entries.push({name: job.mailbox.name, blob: copy.blob, size: copy.size, crc: copy.crc});
  }
  allElement.replaceChildren();
  if (entries.length >= 2) ask({type: 'zip', entries});
}

// A failed card keeps its bar where the job stopped, out of sight, and
// says why in its state line: the last message the job showed, without
// its "Error:".
function failJob(job) {
  job.bar.hidden = true;
  const why = job.reason || {ja: '', en: ''};
  setState(job, 'failed', `✗ 変換できませんでした: ${why.ja.replace(/^エラー：\s*/, '')}`,
           `Not converted: ${why.en.replace(/^Error:\s*/, '')}`);
}

function finishJob(id, mailbox) {
  const job = jobs.get(id);
  if (mailbox === null) {
    failJob(job);
    showCard(job);
    return;
  }
  job.bar.value = job.bar.max;
  const earlier = mailboxes.get(mailbox.key);
  if (earlier !== undefined) {
    const replaced = jobs.get(earlier);
    replaced.link.remove();
    replaced.link = null;
    setState(replaced, 'replaced',
             `置き換えられました: 後の同じ名前のフォルダー (${job.file.name}) が` +
             `「${mailbox.name}」になりました。`,
             `Replaced: a later folder of the same name (${job.file.name}) became ` +
             `"${mailbox.name}".`);
  }
  mailboxes.set(mailbox.key, id);
  job.mailbox = mailbox;
  explainName(job);
  const link = element('a', 'download', `${mailbox.name} をダウンロード `);
  link.append(element('span', 'en', `Download ${mailbox.name}`));
  link.download = mailbox.name;
  job.element.append(link);
  job.link = link;
  if (labelBox.checked) askLabel(id); else updateLink(job);
  updateZip();
  nextElement.hidden = false;
  showCard(job);
}

function askLabel(id) {
  const job = jobs.get(id);
  if (job.labelled !== null) {
    updateLink(job);
    return;
  }
  job.link.removeAttribute('href');
  showDone(job);
  ask({type: 'label', id, blob: job.mailbox.blob});
}

function onWorkerMessage(event) {
  const message = event.data;
  const job = jobs.get(message.id);
  switch (message.type) {
    case 'banner':
      document.getElementById('banner').textContent =
          (message.text.before + message.text.argument + message.text.after).trimEnd();
      break;
    case 'message':
      if (job.element.dataset.state === 'waiting') {
        setState(job, 'working', '変換しています…', 'Converting…');
        showCard(job);
      }
      job.reason = showMessage(job.messages, message.text);
      break;
    case 'progress':
      // The folder is read in the first half, the work file in the second;
      // a labelled copy made later leaves the full bar as it is.
      if (job.mailbox !== null) break;
      job.bar.value = (message.phase === 'folder' ? 0 : 0.5) +
                      (message.total > 0 ? message.done / message.total / 2 : 0.5);
      break;
    case 'done':
      finishJob(message.id, message.mailbox);
      answered();
      break;
    case 'labelled':
    case 'label-failed':
      if (message.type === 'labelled') {
        job.labelled = message.copy;
      } else {
        // A mailbox with no separator line at its start has no messages to
        // label: it is offered as it is.
        job.labelled = job.mailbox;
        const note = element('p', 'note', 'ラベルを付けるメッセージがありません。');
        note.append(element('span', 'en', ' No message to label.'));
        job.element.append(note);
      }
      updateLink(job);
      updateZip();
      answered();
      break;
    case 'zip': {
      const link = element('a', '', 'すべてを 1 つの zip でダウンロード Download all as one zip');
      link.id = 'zip';
      link.download = 'mailboxes.zip';
      setLink(link, message.blob);
      allElement.replaceChildren(link);
      answered();
      break;
    }
    case 'failed':
      if (job) job.element.append(element('p', 'failed', message.what));
      else allElement.append(element('p', 'failed', message.what));
      break;
  }
}

// Counts what the worker still has to answer, in the page's data-pending
// attribute: 0 when every link is up to date.
function ask(request) {
  pending += request.type === 'jobs' ? request.jobs.length : 1;
  document.body.dataset.pending = pending;
  worker.postMessage(request);
}

function answered() {
  pending -= 1;
  document.body.dataset.pending = pending;
}

function convert(files) {
  const requests = Array.from(files, addJob);
  if (requests.length > 0) ask({type: 'jobs', jobs: requests});
}

async function wasmBytes() {
  // Opened from the disk, the page may not fetch a file; the module then
  // comes from a script that holds it in Base64.
  if (location.protocol !== 'file:') {
    const response = await fetch('tavro.wasm');
    if (response.ok) return response.arrayBuffer();
  }
  await new Promise((resolve, reject) => {
    const script = element('script');
    script.src = 'tavro-wasm.js';
    script.onload = resolve;
    script.onerror = reject;
    document.head.append(script);
  });
  const text = atob(TAVRO_WASM_BASE64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes.buffer;
}

async function start() {
  document.body.dataset.pending = 0;
  const source = new Blob(['(' + tavroWorker.toString() + ')()'], {type: 'text/javascript'});
  worker = new Worker(URL.createObjectURL(source));
  worker.onmessage = onWorkerMessage;
  const wasm = await wasmBytes();
  worker.postMessage({type: 'start', wasm}, [wasm]);

  const input = document.getElementById('files');
  input.addEventListener('change', () => {
    convert(input.files);
    input.value = '';
  });
  const drop = document.getElementById('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    convert(event.dataTransfer.files);
  });
  labelBox.addEventListener('change', () => {
    for (const id of mailboxes.values()) {
      if (labelBox.checked) askLabel(id); else updateLink(jobs.get(id));
    }
    updateZip();
  });
}

start();
