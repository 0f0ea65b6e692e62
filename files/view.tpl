<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>[[title]]</title>
<style type="text/css">
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 10pt; color: #2f3b44; background-color: #ffffff; margin: 0; }
table.head { background-color: #eef6f7; border-bottom: 2px solid #2f8f98; }
h1 { font-size: 15pt; font-weight: bold; color: #125e66; margin-top: 0; margin-bottom: 4px; }
p.meta { font-size: 9pt; color: #6b7780; margin-top: 0; margin-bottom: 0; }
div.desc { margin-top: 10px; margin-bottom: 10px; }
a { color: #2f6fb0; }
p.link { font-size: 9pt; color: #4f5b64; margin-top: 6px; margin-bottom: 2px; }
p.app { font-size: 8pt; color: #9aa4ab; margin-top: 2px; }
img { max-width: 100%; }
</style>
</head>
<body>
<table class="head" width="100%" cellspacing="0" cellpadding="12"><tr><td>
<h1>[[title]]</h1>
<p class="meta">[[date]]&nbsp;&nbsp;&nbsp;[[time]]</p>
</td></tr></table>
<table width="100%" cellspacing="0" cellpadding="12"><tr><td>
<div class="desc">[[desc]]</div>
<hr>
<p class="link">Read the whole item online: <a href="[[link]]">[[link]]</a></p>
<p class="app">[[app]]</p>
</td></tr></table>
</body>
</html>
