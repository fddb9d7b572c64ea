// The records page's player: jPlayer on the element #jpId, controlled from
// the skin in #jp_container_1, HTML5 audio only (no Flash). A click on a
// row's play image calls pl with the recording's address; the server answers
// that address with the recording as MP3.
$(function () {
  // The page draws the player's controls as list links; the skin's sheet
  // dresses buttons. These rules give the links the buttons' boxes, so the
  // skin's pictures show instead of the links' texts. Play turns to pause
  // by the skin's state classes; volume is the bar alone.
  $('<style>').text(
    '#jp_container_1 ul { list-style: none; margin: 0; padding: 0; }' +
    '#jp_container_1 .jp-controls a, #jp_container_1 .jp-toggles a { display: block; float: left;' +
    ' overflow: hidden; text-indent: -9999px; border: none; cursor: pointer; }' +
    '#jp_container_1 .jp-controls a { width: 99px; height: 34px; margin: 0 1px 2px 0; }' +
    '#jp_container_1 .jp-toggles a { width: 25px; height: 18px; }' +
    '#jp_container_1 .jp-pause, #jp_container_1 .jp-mute, #jp_container_1 .jp-unmute,' +
    ' #jp_container_1 .jp-volume-max, #jp_container_1 .jp-repeat-off { display: none; }'
  ).appendTo('head');
  $('#jpId').jPlayer({
    supplied: 'mp3',
    solution: 'html',
    preload: 'none',
    cssSelectorAncestor: '#jp_container_1',
    useStateClassSkin: true,
    keyEnabled: false
  });
});

// Plays the MP3 at `address`; `image` is the clicked play image and `host`
// the server as the page was asked for (both kept for the page's calls).
function pl(address, image, host) {
  $('#jpId').jPlayer('setMedia', { mp3: address }).jPlayer('play');
}

// The mouse pointer over a play image.
function changecur(cursor) {
  document.body.style.cursor = cursor;
}
