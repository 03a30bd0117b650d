// One file per page with mutool's JavaScript interface: each page is grafted
// into a new document of its own (with the resources it uses) and saved.
//   mutool run bench/mutool_split.js SOURCE OUTDIR
var src = new PDFDocument(scriptArgs[0]);
var n = src.countPages();
for (var i = 0; i < n; ++i) {
  var out = new PDFDocument();
  out.graftPage(-1, src, i);
  out.save(scriptArgs[1] + "/p-" + (i + 1) + ".pdf", "");
}
