<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>[[title]]</title>
<style>
  .item img { max-width: 100%; height: auto; }
  .item a { color: #13388e; }
</style>
</head>
<body style="margin:0; padding:0; background-color:#f2f2ee;">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" style="background-color:#f2f2ee;">
<tr>
<td align="center" style="padding:24px 12px;">
<table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0"
 style="width:100%; max-width:600px; background-color:#ffffff; border:1px solid #dcdcd4;">
<tr>
<td style="padding:14px 24px; background-color:#b33511; font-family:Verdana, Arial, sans-serif; font-size:13px; color:#ffffff;">
<strong>[[from_name]]</strong> would like to share an article with you
</td>
</tr>
<tr>
<td style="padding:20px 24px 8px 24px; font-family:Verdana, Arial, sans-serif; font-size:13px; line-height:1.5; color:#333333;">
<div style="padding:10px 14px; background-color:#f7f7f2; border-left:3px solid #b33511; color:#444444;">
[[personal_message]]
</div>
</td>
</tr>
<tr>
<td class="item" style="padding:12px 24px 24px 24px; font-family:Verdana, Arial, sans-serif; font-size:13px; line-height:1.5; color:#333333;">
<h1 style="margin:0 0 12px 0; font-size:18px; line-height:1.3; color:#13388e;">[[title]]</h1>
<div>[[description]]</div>
</td>
</tr>
</table>
</td>
</tr>
</table>
<!-- The program appends its footer here, inside the body; the body and html end tags are optional. -->
