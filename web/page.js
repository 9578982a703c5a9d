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
let workerStarted = null;     // settles once the worker has been given the module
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

// The name of a picked file as the program gets it: its UTF-8 bytes, which
// it keeps as they are; only the name's length is counted in Shift_JIS.
const nameEncoder = new TextEncoder();
function argumentOf(name) {
  return nameEncoder.encode(name);
}

// What a card says of its mailbox's name beside the messages: that the
// name was cut (the program keeps 8 bytes of Shift_JIS, whole characters)
// or changed by the DOS name rules, and that the mailbox replaced that of
// `replaced`, the job of an earlier folder whose name gives the same
// mailbox, as on the command line. Each note is {className, ja, en}.
function nameNotes(job, replaced) {
  const notes = [];
  const name = job.mailbox.name;
  const bare = bareName(job.file.name);
  if (job.mailbox.cut) {
    notes.push({className: 'name-note cut',
                ja: `メールボックスの名前は「${name}」です。名前は Shift_JIS で 8 バイトまでなので、` +
                    `「${bare}」を短くしました。`,
                en: `The mailbox is named "${name}": a name holds at most 8 bytes of Shift_JIS, ` +
                    `so "${bare}" was cut.`});
  } else if (name !== bare) {
    notes.push({className: 'name-note cut',
                ja: `メールボックスの名前は「${name}」です (DOS の名前の規則による)。`,
                en: `The mailbox is named "${name}", by the DOS name rules.`});
  }
  if (replaced !== undefined) {
    const earlier = replaced.file.name;
    notes.push({className: 'name-note',
                ja: `同じ名前になる前のフォルダー「${earlier}」のメールボックスを置き換えました。`,
                en: `Replaced the mailbox of the earlier folder "${earlier}", whose name gives the same mailbox.`});
  }
  return notes;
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
  return {id, file, argument: argumentOf(file.name)};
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
  job.element.dataset.messages = count;
  if (labelBox.checked && job.labelled === null) {
    delete job.element.dataset.size;
    setState(job, 'done', `${ja}、Shift_JIS と明記した版を作っています…`,
             `${en}; making the copy labelled as Shift_JIS…`);
    return;
  }
  const copy = currentCopy(job);
  const labelled = copy !== job.mailbox;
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
  const replaced = earlier !== undefined ? jobs.get(earlier) : undefined;
  if (replaced !== undefined) {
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
  for (const note of nameNotes(job, replaced)) {
    const shown = element('p', note.className, note.ja);
    shown.append(element('span', 'en', ' ' + note.en));
    job.element.append(shown);
  }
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
      // The mailbox is written as the folder is read, so the folder's part
      // read is the bar; a labelled copy made later leaves the full bar as
      // it is.
      if (job.mailbox !== null) break;
      job.bar.value = message.total > 0 ? message.done / message.total : 1;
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
// attribute: 0 when every link is up to date. A request made before the
// worker has its module (files picked while the page still loads) goes to
// it once it has.
function ask(request) {
  pending += request.type === 'jobs' ? request.jobs.length : 1;
  document.body.dataset.pending = pending;
  workerStarted.then(() => worker.postMessage(request));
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

function start() {
  document.body.dataset.pending = 0;
  const source = new Blob(['(' + tavroWorker.toString() + ')()'], {type: 'text/javascript'});
  worker = new Worker(URL.createObjectURL(source));
  worker.onmessage = onWorkerMessage;
  // The files can be picked at once; their jobs wait for the module.
  workerStarted = wasmBytes().then((wasm) => worker.postMessage({type: 'start', wasm}, [wasm]));
  workerStarted.catch(() => {
    const failed = element('p', 'failed', 'エラー： 変換の部品 (tavro.wasm) を読み込めません。 ');
    failed.append(element('span', 'en', 'Error: the converter (tavro.wasm) cannot be loaded.'));
    allElement.append(failed);
  });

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
