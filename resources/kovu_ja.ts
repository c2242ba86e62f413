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
    <message>
        <source>Attention</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>No Selected Item</source>
        <translation>項目が選択されていません</translation>
    </message>
    <message>
        <source>Invalid Folder Name</source>
        <translation>フォルダ名が正しくありません</translation>
    </message>
</context>
<context>
    <name>DlgDirEditBase</name>
    <message>
        <source>DlgDirEdit</source>
        <translation>フォルダ名の編集</translation>
    </message>
    <message>
        <source>Tree</source>
        <translation>ツリー</translation>
    </message>
    <message>
        <source>Prev</source>
        <translation>前へ</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>└&gt;</source>
        <comment>dirA_pdname_st</comment>
        <translation>└&gt;</translation>
    </message>
    <message>
        <source>↓</source>
        <translation>↓</translation>
    </message>
    <message>
        <source>&lt;┘</source>
        <comment>dirA_pdname_ed</comment>
        <translation>&lt;┘</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>適用</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>DlgGroupSelect</name>
    <message>
        <source>(NULL)</source>
        <translation>(なし)</translation>
    </message>
</context>
<context>
    <name>DlgGroupSelectBase</name>
    <message>
        <source>Dialog</source>
        <translation>グループ選択</translation>
    </message>
</context>
<context>
    <name>DlgImageList</name>
    <message>
        <source>10%</source>
        <translation>10%</translation>
    </message>
    <message>
        <source>25%</source>
        <translation>25%</translation>
    </message>
    <message>
        <source>50%</source>
        <translation>50%</translation>
    </message>
    <message>
        <source>75%</source>
        <translation>75%</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>125%</source>
        <translation>125%</translation>
    </message>
    <message>
        <source>150%</source>
        <translation>150%</translation>
    </message>
    <message>
        <source>200%</source>
        <translation>200%</translation>
    </message>
    <message>
        <source>400%</source>
        <translation>400%</translation>
    </message>
    <message>
        <source>800%</source>
        <translation>800%</translation>
    </message>
    <message>
        <source>1600%</source>
        <translation>1600%</translation>
    </message>
    <message>
        <source>2400%</source>
        <translation>2400%</translation>
    </message>
    <message>
        <source>3200%</source>
        <translation>3200%</translation>
    </message>
    <message>
        <source>6400%</source>
        <translation>6400%</translation>
    </message>
    <message>
        <source>withinW</source>
        <translation>幅に合わせる</translation>
    </message>
    <message>
        <source>withinH</source>
        <translation>高さに合わせる</translation>
    </message>
    <message>
        <source>withinWxH</source>
        <translation>全体を表示</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>移動</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>ズーム</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>ページ</translation>
    </message>
    <message>
        <source>Move-R</source>
        <translation>移動-逆</translation>
    </message>
    <message>
        <source>Zoom-R</source>
        <translation>ズーム-逆</translation>
    </message>
    <message>
        <source>Page-R</source>
        <translation>ページ-逆</translation>
    </message>
    <message>
        <source>text only</source>
        <translation>テキストのみ</translation>
    </message>
    <message>
        <source>icon only</source>
        <translation>アイコンのみ</translation>
    </message>
    <message>
        <source>icon &amp; text</source>
        <translation>アイコンとテキスト</translation>
    </message>
    <message>
        <source>Open Dir</source>
        <translation>フォルダを開く</translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>フォルダを開く</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>ファイルを開く</translation>
    </message>
    <message>
        <source>View Button Frame</source>
        <translation>ボタン枠を表示</translation>
    </message>
    <message>
        <source>ON/OFF Button Frame</source>
        <translation>ボタン枠の表示を切り替える</translation>
    </message>
    <message>
        <source>ListType ...</source>
        <translation>一覧の種類 ...</translation>
    </message>
    <message>
        <source>filename only</source>
        <translation>ファイル名のみ</translation>
    </message>
    <message>
        <source>file image only</source>
        <translation>画像のみ</translation>
    </message>
    <message>
        <source>filename and file image</source>
        <translation>ファイル名と画像</translation>
    </message>
    <message>
        <source>IconSize ...</source>
        <translation>アイコンサイズ ...</translation>
    </message>
    <message>
        <source>File ...</source>
        <translation>ファイル ...</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>先頭</translation>
    </message>
    <message>
        <source>Start Page</source>
        <translation>先頭ページ</translation>
    </message>
    <message>
        <source>Prev</source>
        <translation>前へ</translation>
    </message>
    <message>
        <source>Prave Page</source>
        <translation>前のページ</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>Next Page</source>
        <translation>次のページ</translation>
    </message>
    <message>
        <source>End</source>
        <translation>末尾</translation>
    </message>
    <message>
        <source>End Page</source>
        <translation>末尾ページ</translation>
    </message>
    <message>
        <source>Sort Ascii</source>
        <translation>名前順 (ASCII)</translation>
    </message>
    <message>
        <source>Sort FileName with ASCII</source>
        <translation>ファイル名を文字コード順に並べ替える</translation>
    </message>
    <message>
        <source>Sort Number</source>
        <translation>番号順</translation>
    </message>
    <message>
        <source>Sort FileName with NUMBER</source>
        <translation>ファイル名の番号順に並べ替える</translation>
    </message>
    <message>
        <source>Zoom ...</source>
        <translation>ズーム ...</translation>
    </message>
    <message>
        <source>Rotate ...</source>
        <translation>回転 ...</translation>
    </message>
    <message>
        <source>Mouse Click Act ...</source>
        <translation>マウスクリック動作 ...</translation>
    </message>
    <message>
        <source>Mouse Wheel Act ...</source>
        <translation>マウスホイール動作 ...</translation>
    </message>
    <message>
        <source>Mouse Wheel Sensitive</source>
        <translation>マウスホイール感度</translation>
    </message>
    <message>
        <source>Set Mouse Wheel Sensitive</source>
        <translation>マウスホイール感度を設定</translation>
    </message>
    <message>
        <source>Rate=</source>
        <translation>倍率=</translation>
    </message>
    <message>
        <source>Out of memory: %1 x %2</source>
        <translation>メモリ不足: %1 x %2</translation>
    </message>
    <message>
        <source>All (*.*)</source>
        <translation>すべて (*.*)</translation>
    </message>
</context>
<context>
    <name>DlgImageListBase</name>
    <message>
        <source>DlgImageList</source>
        <translation>画像一覧</translation>
    </message>
    <message>
        <source>Set List View Mode</source>
        <translation>一覧の表示方法を設定</translation>
    </message>
    <message>
        <source>Set Icon Size</source>
        <translation>アイコンサイズを設定</translation>
    </message>
    <message>
        <source>Jump Start</source>
        <translation>先頭へ</translation>
    </message>
    <message>
        <source>| &lt;-</source>
        <translation>| &lt;-</translation>
    </message>
    <message>
        <source>Prev</source>
        <translation>前へ</translation>
    </message>
    <message>
        <source>&lt;-</source>
        <translation>&lt;-</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>-&gt;</source>
        <translation>-&gt;</translation>
    </message>
    <message>
        <source>Jump End</source>
        <translation>末尾へ</translation>
    </message>
    <message>
        <source>-&gt; |</source>
        <translation>-&gt; |</translation>
    </message>
    <message>
        <source>Set Zoom Rate</source>
        <translation>ズーム倍率を設定</translation>
    </message>
    <message>
        <source>Set Rot Angle</source>
        <translation>回転角度を設定</translation>
    </message>
    <message>
        <source>Set Mouse Click Action</source>
        <translation>マウスクリック動作を設定</translation>
    </message>
    <message>
        <source>Set Mouse Wheel Action</source>
        <translation>マウスホイール動作を設定</translation>
    </message>
</context>
</TS>
