// The records page's player: jPlayer on the element #jpId, controlled from
// the skin in #jp_container_1, HTML5 audio only (no Flash). A click on a
// row's play image calls pl with the recording's address; the server answers
// that address with the recording as MP3.
$(function () {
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
