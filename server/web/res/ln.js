// The lines page's script: the pointer over the play buttons, the
// live-listening button of each line (pl), and the numbers of the calls in
// progress, fetched from /test.php every 2 s into the EXT (col3) and number
// (col4) cells of each line, whose row is marked busy meanwhile (sr).
//
// /test.php answers "<?php", one 75-character record per busy line (line name
// 15, number 30, direction 30, blank-filled), "?>". The name there is cut to
// 15 characters; a cell belongs to it when its line name, cut the same way,
// is equal. Texts are put in as text, never as markup.

function changecur(name) {
  document.body.style.cursor = name;
}

var lnPlayer = null;
var lnPlaying = null;

// Starts or stops listening to a line at `address`; `image` is the clicked
// button, which shows pause while the line plays.
function pl(address, image, host) {
  if (lnPlayer === null) {
    lnPlayer = document.createElement('audio');
    document.body.appendChild(lnPlayer);
  }
  if (lnPlaying !== null) {
    lnPlaying.src = '/play.bmp';
  }
  if (lnPlaying === image) {
    lnPlayer.pause();
    lnPlaying = null;
    return;
  }
  lnPlaying = image;
  image.src = '/pause.bmp';
  lnPlayer.src = address;
  var started = lnPlayer.play();
  if (started && started.catch) {
    started.catch(function () {
      image.src = '/play.bmp';
      if (lnPlaying === image) lnPlaying = null;
    });
  }
}

function lnParse(text) {
  var records = {};
  var start = text.indexOf('<?php');
  var end = text.lastIndexOf('?>');
  if (start < 0 || end < start) return records;
  var body = text.substring(start + 5, end);
  for (var at = 0; at + 75 <= body.length; at += 75) {
    var name = body.substr(at, 15).trim();
    if (name === '') continue;
    if (!(name in records)) {
      records[name] = {number: body.substr(at + 15, 30).trim(), direction: body.substr(at + 45, 30).trim()};
    }
  }
  return records;
}

function lnShow(records) {
  var cells = document.getElementsByTagName('td');
  for (var i = 0; i < cells.length; i++) {
    var id = cells[i].id;
    if (!id || id.length < 4) continue;
    var kind = id.substr(id.length - 4);
    if (kind !== 'col3' && kind !== 'col4') continue;
    var name = id.substring(0, id.length - 4).substr(0, 15).trim();
    var record = name !== '' && Object.prototype.hasOwnProperty.call(records, name) ? records[name] : null;
    var text = record === null ? '' : (kind === 'col3' ? record.number : record.direction);
    cells[i].textContent = text === '' ? '\u00a0' : text;
    var row = cells[i].parentNode;
    if (kind === 'col3' && row) {
      row.className = record === null ? '' : 'busy';
      row.style.backgroundColor = record === null ? '' : '#fde9a6';
    }
  }
}

function lnPoll() {
  var request = new XMLHttpRequest();
  request.open('GET', '/test.php', true);
  request.onreadystatechange = function () {
    if (request.readyState === 4 && request.status === 200) lnShow(lnParse(request.responseText));
  };
  request.send(null);
}

// Called once by the last script line of the page.
function sr() {
  lnPoll();
  setInterval(lnPoll, 2000);
}
