#!/usr/bin/env python3
"""Writes the seed corpora under tests/fuzz/corpus/ from the cases the unit
tests use. Run again after changing a case; the files are committed."""
import io
import os
import re
import shutil
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpus")
root = os.path.dirname(os.path.dirname(here))


def put(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fresh(target):
    shutil.rmtree(os.path.join(corpus, target), ignore_errors=True)


# ---- the answer decoder (tests/service/LeggiRispostaTest.cpp) ----------
fresh("leggirisposta")
def row7(name, build, release):
    return ("<fileupdate><a>AGG/KORDAX</a><b>Pacchetto " + name + "</b><c>" + name +
            "</c><d>1024</d><e>5.1</e><f>" + build + "</f><g>" + release + "</g></fileupdate>")
answers = {
    "wrapper_two_rows": "<risposta><blocco><esito><codiceesito>00</codiceesito>"
        "<descrizioneesito>ok</descrizioneesito></esito></blocco><tab>" + row7("A.UPD", "121", "3")
        + row7("B.UPD", "200", "2") + "</tab></risposta>",
    "six_children": "<r><codiceesito>00</codiceesito><fileupdate><x>D</x><x>S</x><x>N.UPD</x>"
        "<x>1</x><x>5.2</x><x>7</x></fileupdate></r>",
    "code_01_ftp": "<r><codiceesito>01</codiceesito><descrizioneesito>nessuno</descrizioneesito>"
        "<datiserverftp><a>ftp</a><b>u</b><c>p</c><d>dir</d></datiserverftp>" + row7("A.UPD", "1", "1") + "</r>",
    "two_datiserverftp": "<r><codiceesito>00</codiceesito><datiserverftp><a>ftp1</a><b>user1</b>"
        "<c>pass1</c><d>dir1</d></datiserverftp><x><datiserverftp><a>ftp2</a><b>user2</b>"
        "</datiserverftp></x></r>",
    "indentation": "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n  <codiceesito>00</codiceesito>\r\n"
        "  <fileupdate>\r\n    <a>D</a>\r\n    <!-- note -->\r\n    <b> S </b>\r\n    <c>N</c>\r\n"
        "    <d>1</d>\r\n    <e>5.1</e>\r\n    <f>9</f>\r\n  </fileupdate>\r\n</r>\r\n",
    "cdata_entities": "<r><codiceesito>0<b>0</b></codiceesito><descrizioneesito>Aggiornamento "
        "&amp; <![CDATA[<note>]]> \u00e8</descrizioneesito></r>",
    "latin1_declaration": "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><codiceesito>01</codiceesito>"
        "<descrizioneesito>gi\u00e0</descrizioneesito></r>",
    "not_well_formed": "<r><codiceesito>00</codiceesito><fileupdate>",
    "server_answer": "<?xml version=\"1.0\" encoding=\"utf-8\"?><rispostaserviceupdate><esitorichiesta>"
        "<codiceesito>00</codiceesito><descrizioneesito>Aggiornamenti disponibili</descrizioneesito>"
        "</esitorichiesta><tabellaupdate><fileupdate><directoryfile>AGGIORNAMENTO/KORDAX</directoryfile>"
        "<descrizionefile>Aggiornamento KORDAX</descrizionefile><nomefile>KORDAX_5_1_3_121.UPD</nomefile>"
        "<dimensionefile>2048</dimensionefile><versionefile>5.1</versionefile><build>121</build>"
        "<release>3</release></fileupdate></tabellaupdate></rispostaserviceupdate>",
}
for name, text in answers.items():
    put("leggirisposta", name, text)

# ---- SFX.INI (tests/install/SfxIniTest.cpp, the example packages) ------
fresh("sfxini")
put("sfxini", "sections_and_case", "\ufeff[Altro]\r\nDirectory=\\NO\r\n; Directory=\\COMMENT\r\n"
    "  [ opzioni ]  \r\n  directory =  \\DATI  \r\nDIRECTORY=\\SECOND\r\nQuoted=\"  spaced  \"\r\nEmpty=\r\n")
put("sfxini", "hex_drive", "[Opzioni]\nTipoDirectory=$2\nDirectory=D:\\PROG\n")
put("sfxini", "not_a_number", "[Opzioni]\nTipoDirectory=uno\n")
for n, v in enumerate(["1", " 2 ", "0x1", "0X1A", "$1f", "-5", "+7", "-$2", "$FFFFFFFF",
                       "2147483647", "-2147483648", "2147483648", "$100000000", "0x", "1.0"]):
    put("sfxini", "integer_%02d" % n, "[Opzioni]\nTipoDirectory=%s\nDirectory=\\MODELLI\n" % v)
for dirpath, _, files in os.walk(os.path.join(root, "tools/server/example/packages")):
    if "SFX.INI" in files:
        with open(os.path.join(dirpath, "SFX.INI"), "rb") as f:
            put("sfxini", "example_" + os.path.basename(dirpath), f.read())

# ---- values.reg (tests/platform/RegistryTest.cpp) ----------------------
fresh("registry")
put("registry", "hand_written", "\ufeff; written by the module's installer\r\n\r\n"
    "\"ModName\"=\"KORDUV\"\r\n\"ModVer\"=\"5.0\"\n\"modver\"=\"5.1\"\n"
    "\"ModPath\"=str(2):\"%P%\\\\kord\"\n\"Count\"=dword:0000000a\n\"Blob\"=hex:01,02,ff\n"
    "\"Multi\"=hex(7):41,00,00,00\n\"Qword\"=hex(b):01,02,03,04,05,06,07,08\nnot a line\n")
put("registry", "module_key", "\"ModExeName\"=\"KORDAX.EXE\"\n\"ModName\"=\"KORDAX\"\n\"ModVer\"=\"5.1\"\n"
    "\"ModRelease\"=\"3\"\n\"ModBuild\"=\"120\"\n\"ModPath\"=\"/opt/tirva/kordax\"\n"
    "\"ModDatabasePath\"=\"/opt/tirva/kordax/DATI\"\n")
put("registry", "escapes", "\"Quotes\"=\"say \\\"hi\\\" to C:\\\\PROG\\\\\\\\x\\\\\"\n"
    "\"Name \\\"with\\\" \\\\ marks\"=\"v\"\n\"Utf8\"=\"Citt\u00e0 gi\u00e0 pi\u00f9 \u6f22\u5b57\"\n"
    "\"Max\"=dword:ffffffff\n\"NoBytes\"=hex:\n\"Empty\"=\"\"\n")
put("registry", "key_path", "\\Software\\TIRVA\\FUZZ\n\"ModName\"=\"x\"\n")

# ---- versions (tests/discovery/VersionsTest.cpp) -----------------------
fresh("versions")
pairs = [("5.1.3.120", "5.1.3.121"), ("5.9.0.0", "5.10.0.0"), ("2.5..17", "2.5.0.17"),
         ("1.0.0.0", "1.0.0.0.9"), ("-1.0.0.0", "0.0.0.0"), ("2147483647.0.0.0", "-2147483648.0.0.0"),
         ("5.1.3a.0", "5.1.3.0"), ("5.1.99999999999.0", "5.1.3.0"), ("5. 1.0.0", "5.1.0.0"),
         ("5,2", "2.5E-1"), ("...", ".5")]
for n, (a, b) in enumerate(pairs):
    put("versions", "pair_%02d" % n, a + "\n" + b + "\n5.1.3.121\n5.1..200\n5.2.0.1\n")

# ---- the server's request reader (tests/service/ReferenceServerTest.cpp)
fresh("server_request")
def request(operation, params):
    body = ('<?xml version="1.0" encoding="utf-8"?><SOAP-ENV:Envelope'
            ' xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
            ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
            ' xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">'
            '<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">'
            '<NS1:' + operation + ' xmlns:NS1="urn:ServiceUpdateIntf-IServiceUpdate">')
    for name, value in params:
        body += '<%s xsi:type="xsd:string"' % name
        body += "/>" if not value else ">%s</%s>" % (value, name)
    return body + "</NS1:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>"
full = [("INFORMAZIONE", "&lt;dati&gt;centro&lt;/dati&gt;"), ("PARTIVA", "01234567890"),
        ("CODICEIMPRESA", "IMP01"), ("TIPOPROG", "KORDAX"), ("VERSIONE", "5.1"),
        ("RELEASE", "3"), ("BUILD", "120")]
put("server_request", "get_update2", request("GetUpdate2", full))
put("server_request", "missing_build", request("GetUpdate2", full[:6]))
put("server_request", "other_operation", request("GetAvvisi", [("PARTIVA", "")]))
put("server_request", "not_xml", "not xml")
put("server_request", "not_soap", "<a><b/></a>")

# ---- the server's catalogue (ReferenceServerTest, the example) ---------
fresh("server_catalog")
with open(os.path.join(root, "tests/service/ReferenceServerTest.cpp"), encoding="utf-8") as f:
    m = re.search(r'catalog\.ini", R"\((.*?)\)"', f.read(), re.S)
put("server_catalog", "reference_server_test", m.group(1))
with open(os.path.join(root, "tools/server/example/catalog.ini"), "rb") as f:
    put("server_catalog", "example", f.read())
put("server_catalog", "unknown_key", "[package]\nmodule=A\nnomefile=A.UPD\ncolour=blue\n")
put("server_catalog", "module_without_name", "[module]\noutcome=02\n")

# ---- packages (tests/install/ExtractTest.cpp, the example packages) ----
fresh("extract")
def zipped(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, content)
    return out.getvalue()
def ini(tipo, directory):
    return "[Opzioni]\r\n" + ("TipoDirectory=%s\r\n" % tipo if tipo is not None else "") + \
           "Directory=%s\r\n" % directory
put("extract", "module_folder", zipped([("SFX.INI", ini(None, ""), None), ("KORDAX.EXE", "new", None),
                                        ("SUB\\B.TXT", "b", None), ("NEW/", "", None)]))
put("extract", "tipo1_subfolder", zipped([("SFX.INI", ini(1, "\\MODELLI"), None), ("A.TXT", "a", 0o644)]))
put("extract", "tipo3_program", zipped([("sfx.ini", ini(3, "\\EXTRA"), None), ("X.DAT", "x", 0o755)]))
put("extract", "through_links", zipped([("SFX.INI", ini(0, ""), None),
    ("to-outside-dir/evil.txt", "e", None), ("to-outside-file", "replaced", None),
    ("dangling-out", "d", None), ("to-inside/ok.txt", "ok", None), ("SUB/up/evil.txt", "e", None)]))
put("extract", "traversal", zipped([("SFX.INI", ini(None, ""), None), ("..\\outside\\evil.txt", "e", None),
                                    ("/abs.txt", "a", None), ("C:\\drive.txt", "c", None)]))
put("extract", "no_sfx_ini", zipped([("A.TXT", "a", None)]))
put("extract", "modes", zipped([("SFX.INI", ini(None, ""), None), ("SETUID", "s", 0o4777),
                                ("DIR/", "", 0o700), ("DIR/F", "f", 0o600)]))
for dirpath, _, files in os.walk(os.path.join(root, "tools/server/example/packages")):
    if "SFX.INI" in files:
        entries = []
        for name in sorted(files):
            with open(os.path.join(dirpath, name), "rb") as f:
                entries.append((name, f.read(), None))
        put("extract", "example_" + os.path.basename(dirpath), zipped(entries))


# ---- the small HTML (tests/environment/HtmlTextTest.cpp) ----------------
fresh("htmltext")
pages = {
    "alert": "<IMG src=\"0\"><B><A href=\"http://www.example.com\">Vendor</A></B><BR>"
             "<BR>E' disponibile una nuova versione.<BR><BR>Applicazione: KORDAX"
             "<BR>Versione disponibile: 5.1.3.121",
    "description": "<html><head><title>T</title><style>p{}</style></head><body>"
                   "<h1>KORDAX</h1><P>Modulo <b>KORDAX</b>: <i>revisioni</i>.</P>"
                   "<ul><li>uno</li><li>due</li></ul><a href=mailto:a@b.example>m</a></body></html>",
    "entities": "&amp; &lt;b&gt; &quot;q&quot; &apos; a&nbsp;b &#65;&#x42;&#8364;&#0;&#xD800; &copy; &#",
    "broken": "a < b <!-- c --> <!DOCTYPE x> <b class=\"x>y\" id='z'>t</b> <a href=u>x</a> <script>s",
    "table": "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><img src=IDX:1>",
}
for name, page in pages.items():
    put("htmltext", name, page)
