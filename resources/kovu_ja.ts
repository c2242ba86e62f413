<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>QObject</name>
    <message>
        <source>Folvane %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmDirCategoryBase</name>
</context>
<context>
    <name>DlgDirEdit</name>
</context>
<context>
    <name>DlgDirEditBase</name>
</context>
<context>
    <name>DlgGroupSelect</name>
</context>
<context>
    <name>DlgGroupSelectBase</name>
</context>
<context>
    <name>DlgImageList</name>
</context>
<context>
    <name>DlgImageListBase</name>
</context>
</TS>
