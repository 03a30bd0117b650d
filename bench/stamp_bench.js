// The stamp of bench/stamp_bench.sh with mutool's JavaScript interface: the
// first page of STAMP becomes a form XObject of SOURCE, drawn over every
// page after the page's own contents (wrapped in q ... Q); the file is saved
// anew, or, with "incremental", as the original bytes followed by an
// incremental update.
//   mutool run bench/stamp_bench.js SOURCE STAMP OUT [incremental]
var doc = new PDFDocument(scriptArgs[0]);
var st = new PDFDocument(scriptArgs[1]);
var sp = st.findPage(0);
var box = sp.get("MediaBox");
// The stamp page's contents, one stream or an array of them, as one buffer.
var parts = sp.get("Contents");
var data = new Buffer();
if (parts.isArray()) {
  for (var j = 0; j < parts.length; ++j) {
    data.writeBuffer(parts.get(j).readStream());
    data.writeLine("");
  }
} else {
  data.writeBuffer(parts.readStream());
}
var form = doc.addStream(data, {
  Type: "XObject",
  Subtype: "Form",
  BBox: doc.graftObject(box),
  Resources: doc.graftObject(sp.get("Resources"))
});
var before = doc.addStream("q\n", {});
var after = doc.addStream("Q q /FolioStamp Do Q\n", {});
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
  var page = doc.findPage(i);
  var contents = page.get("Contents");
  var list = doc.newArray();
  list.push(before);
  if (contents.isArray()) {
    for (var k = 0; k < contents.length; ++k) list.push(contents.get(k));
  } else if (!contents.isNull()) {
    list.push(contents);
  }
  list.push(after);
  page.put("Contents", list);
  // The page's resources, or those it inherits, copied into a dictionary of
  // its own (a shared dictionary is left as it is).
  var res = page.get("Resources");
  for (var up = page.get("Parent"), depth = 0; res.isNull() && !up.isNull() && depth < 64; ++depth) {
    res = up.get("Resources");
    up = up.get("Parent");
  }
  var own = doc.newDictionary();
  if (!res.isNull()) res.forEach(function (key, value) { own.put(key, value); });
  var xobjects = doc.newDictionary();
  var old = own.get("XObject");
  if (old && !old.isNull()) old.forEach(function (key, value) { xobjects.put(key, value); });
  xobjects.put("FolioStamp", form);
  own.put("XObject", xobjects);
  page.put("Resources", own);
}
doc.save(scriptArgs[2], scriptArgs[3] === "incremental" ? "incremental" : "");
