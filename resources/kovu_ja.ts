<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>QObject</name>
    <message>
        <source>Folvane %1</source>
        <translation>Folvane %1</translation>
    </message>
</context>
<context>
    <name>FrmDirCategoryBase</name>
    <message>
        <source>Untick</source>
        <translation>チェックを外す</translation>
    </message>
    <message>
        <source>Untick the folder at current cell, so it is not moved</source>
        <translation>現在のセルのフォルダのチェックを外し、移動しないようにする</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語 (Language)</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>日本語</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>The language changes when Folvane starts again.</source>
        <translation>言語は Folvane の次回起動時に切り替わります。</translation>
    </message>
    <message>
        <source>Rename Dir</source>
        <translation>フォルダ名の変更</translation>
    </message>
    <message>
        <source>NewName=</source>
        <translation>新しい名前=</translation>
    </message>
    <message>
        <source>Re-Select</source>
        <translation>選択し直し</translation>
    </message>
    <message>
        <source>please select term cell</source>
        <translation>末端のフォルダの項目を選択してください</translation>
    </message>
    <message>
        <source>Rename ToPath</source>
        <translation>移動先パスの変更</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>Invalid Folder Name</source>
        <translation>フォルダ名が正しくありません</translation>
    </message>
    <message>
        <source>FrmDirCategory</source>
        <translation>FrmDirCategory</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>use category file, or not</source>
        <translation>分類ファイルを使うかどうか</translation>
    </message>
    <message>
        <source>CategoryFile :</source>
        <translation>分類ファイル :</translation>
    </message>
    <message>
        <source>set category file from file dialog</source>
        <translation>ファイルダイアログから分類ファイルを設定</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>TargetDir(From) : </source>
        <translation>対象フォルダ(移動元) : </translation>
    </message>
    <message>
        <source>set target path from directory dialog</source>
        <translation>フォルダダイアログから対象フォルダを設定</translation>
    </message>
    <message>
        <source>MoveTo : </source>
        <translation>移動先 : </translation>
    </message>
    <message>
        <source>set move to path from directory dialog</source>
        <translation>フォルダダイアログから移動先を設定</translation>
    </message>
    <message>
        <source>categorize folder in target dir, remake tree</source>
        <translation>対象フォルダ内のフォルダを分類し、ツリーを作り直す</translation>
    </message>
    <message>
        <source>Categorize</source>
        <translation>分類</translation>
    </message>
    <message>
        <source>move dir, according to To-path in tree</source>
        <translation>ツリーの移動先に従ってフォルダを移動</translation>
    </message>
    <message>
        <source>MoveDir</source>
        <translation>フォルダ移動</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>グループ</translation>
    </message>
    <message>
        <source>To</source>
        <translation>移動先</translation>
    </message>
    <message>
        <source>Category:%1, TargetDir:%2, MoveDir:%3</source>
        <translation>分類:%1, 対象フォルダ:%2, 移動フォルダ:%3</translation>
    </message>
    <message>
        <source>TargetDir:%1, MoveDir:%2</source>
        <translation>対象フォルダ:%1, 移動フォルダ:%2</translation>
    </message>
    <message>
        <source>PreView</source>
        <translation>プレビュー</translation>
    </message>
    <message>
        <source>PerView Image files</source>
        <translation>画像ファイルをプレビュー</translation>
    </message>
    <message>
        <source>Edit Name</source>
        <translation>名前を編集</translation>
    </message>
    <message>
        <source>Edit Folder Name at current cell of Name column</source>
        <translation>名称列の現在のセルのフォルダ名を編集</translation>
    </message>
    <message>
        <source>Change Group</source>
        <translation>グループを変更</translation>
    </message>
    <message>
        <source>Change group at current cell of Group column</source>
        <translation>グループ列の現在のセルのグループを変更</translation>
    </message>
    <message>
        <source>Edit To</source>
        <translation>移動先を編集</translation>
    </message>
    <message>
        <source>Edit to-path at current cell of To column</source>
        <translation>移動先列の現在のセルの移動先パスを編集</translation>
    </message>
    <message>
        <source>DoubleClick Act Mode</source>
        <translation>ダブルクリック時の動作</translation>
    </message>
    <message>
        <source>DlgDirEdit</source>
        <translation>フォルダ編集ダイアログ</translation>
    </message>
    <message>
        <source>DlgImageList</source>
        <translation>画像一覧ダイアログ</translation>
    </message>
    <message>
        <source>Categorize folder in target, and remake tree</source>
        <translation>対象フォルダ内のフォルダを分類し、ツリーを作り直す</translation>
    </message>
    <message>
        <source>Load Category File</source>
        <translation>分類ファイルを読み込む</translation>
    </message>
    <message>
        <source>Load Category File, and re-categorize</source>
        <translation>分類ファイルを読み込み、分類し直す</translation>
    </message>
    <message>
        <source>Edit Category File</source>
        <translation>分類ファイルを編集</translation>
    </message>
    <message>
        <source>Open category file with notepad.exe</source>
        <translation>分類ファイルをテキストエディタで開く</translation>
    </message>
    <message>
        <source>Set Target</source>
        <translation>対象フォルダを設定</translation>
    </message>
    <message>
        <source>Set target path, and recategorize</source>
        <translation>対象フォルダを設定し、分類し直す</translation>
    </message>
    <message>
        <source>Add Target</source>
        <translation>対象フォルダを追加</translation>
    </message>
    <message>
        <source>Add target path, and recategorize</source>
        <translation>対象フォルダを追加し、分類し直す</translation>
    </message>
    <message>
        <source>Set TO Dir</source>
        <translation>移動先フォルダを設定</translation>
    </message>
    <message>
        <source>Set TO path from directory dialog</source>
        <translation>フォルダダイアログから移動先を設定</translation>
    </message>
    <message>
        <source>Tree Sort</source>
        <translation>ツリーの並べ替え</translation>
    </message>
    <message>
        <source>Set enable/disable tree column</source>
        <translation>ツリー列の並べ替えを有効/無効にする</translation>
    </message>
    <message>
        <source>Init</source>
        <translation>初期化</translation>
    </message>
    <message>
        <source>Data Initiarize</source>
        <translation>データを初期化</translation>
    </message>
    <message>
        <source>Delete Empty Dir</source>
        <translation>空フォルダを削除</translation>
    </message>
    <message>
        <source>Delete empty folder in target dir</source>
        <translation>対象フォルダ内の空フォルダを削除</translation>
    </message>
    <message>
        <source>Exe Move</source>
        <translation>移動を実行</translation>
    </message>
    <message>
        <source>Exe to Move Dir</source>
        <translation>フォルダの移動を実行</translation>
    </message>
    <message>
        <source>Select Target Dir</source>
        <translation>対象フォルダを選択</translation>
    </message>
    <message>
        <source>Move Dir</source>
        <translation>フォルダ移動</translation>
    </message>
    <message>
        <source>Move Dir, OK ?</source>
        <translation>フォルダを移動してもよいですか？</translation>
    </message>
    <message>
        <source>Move Dir...</source>
        <translation>フォルダを移動中...</translation>
    </message>
    <message>
        <source>Move Dir End</source>
        <translation>フォルダ移動完了</translation>
    </message>
    <message>
        <source>... and more</source>
        <translation>... ほか</translation>
    </message>
    <message>
        <source>Failed Move Dir</source>
        <translation>フォルダ移動の失敗</translation>
    </message>
    <message>
        <source>Failed to Move Dir</source>
        <translation>次のフォルダを移動できませんでした</translation>
    </message>
    <message>
        <source>Delete Empty Dir in %1 ?</source>
        <translation>%1 内の空フォルダを削除しますか？</translation>
    </message>
    <message>
        <source>Del Dir...</source>
        <translation>フォルダを削除中...</translation>
    </message>
    <message>
        <source>Del Dir End</source>
        <translation>フォルダ削除完了</translation>
    </message>
    <message>
        <source>Failed Delete Empty Dir</source>
        <translation>空フォルダ削除の失敗</translation>
    </message>
    <message>
        <source>Failed to Delete Empty Dir</source>
        <translation>次の空フォルダを削除できませんでした</translation>
    </message>
    <message>
        <source>1/3; Search Dir...</source>
        <translation>1/3; フォルダの検索 ...</translation>
    </message>
    <message>
        <source>1/3; Search Dir End</source>
        <translation>1/3; フォルダ検索完了</translation>
    </message>
    <message>
        <source>2/3; Categorize...</source>
        <translation>2/3; 分類中...</translation>
    </message>
    <message>
        <source>2/3; Categorize End</source>
        <translation>2/3; 分類完了</translation>
    </message>
    <message>
        <source>3/3; View...</source>
        <translation>3/3; 表示中...</translation>
    </message>
    <message>
        <source>3/3; View End</source>
        <translation>3/3; 表示完了</translation>
    </message>
    <message>
        <source>Category File</source>
        <translation>分類ファイル</translation>
    </message>
    <message>
        <source>CategoryFile (*.ctg);;All (*.*)</source>
        <translation>分類ファイル (*.ctg);;すべて (*.*)</translation>
    </message>
    <message>
        <source>Failed Make Dir</source>
        <translation>フォルダ作成の失敗</translation>
    </message>
    <message>
        <source>Failed Make Dir which target dir move to it.
Exe context menu,  "Change To BaseDir"</source>
        <translation>移動先フォルダを作成できませんでした。
コンテキストメニューの "Change To BaseDir" を実行してください</translation>
    </message>
    <message>
        <source>Failed Make SubDir</source>
        <translation>サブフォルダ作成の失敗</translation>
    </message>
    <message>
        <source>Failed Make Dir,
</source>
        <translation>次のフォルダを作成できませんでした:
</translation>
    </message>
    <message>
        <source> ... and more</source>
        <translation> ... ほか</translation>
    </message>
    <message>
        <source>Line %1: %2 (%3)</source>
        <translation>%1 行目: %2 (%3)</translation>
    </message>
    <message>
        <source>These entries cannot work and were left out:</source>
        <translation>次の行は使えないため読み込みませんでした:</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>元に戻す</translation>
    </message>
    <message>
        <source>Take back the last run</source>
        <translation>最後の実行を元に戻す</translation>
    </message>
    <message>
        <source>Nothing was moved: %1</source>
        <translation>何も移動しませんでした: %1</translation>
    </message>
    <message>
        <source>Nothing was deleted: %1</source>
        <translation>何も削除しませんでした: %1</translation>
    </message>
    <message>
        <source>Nothing to undo: no run is left to take back</source>
        <translation>元に戻せません: 取り消せる実行が残っていません</translation>
    </message>
    <message numerus="yes">
        <source>Take back the run of %1? Folders that go back: %n.</source>
        <translation>
            <numerusform>%1 の実行を元に戻しますか？ %n 個のフォルダが元の場所に戻ります。</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing was taken back: %1</source>
        <translation>何も元に戻しませんでした: %1</translation>
    </message>
    <message>
        <source>Taken back, with these exceptions:</source>
        <translation>元に戻しました。ただし次のものは例外です:</translation>
    </message>
    <message>
        <source>Interrupted Run</source>
        <translation>中断された実行</translation>
    </message>
    <message>
        <source>A run of %1 was cut short before it ended. Take back the part that was done?</source>
        <translation>%1 の実行は途中で中断されました。実行済みの部分を元に戻しますか？</translation>
    </message>
    <message>
        <source>Reading photo dates...</source>
        <translation>撮影日を読み込み中...</translation>
    </message>
    <message>
        <source>Target Dir</source>
        <translation>対象フォルダ</translation>
    </message>
    <message>
        <source>These are not folders and were left out:</source>
        <translation>次のものはフォルダではないため除外しました:</translation>
    </message>
    <message>
        <source>The plan made before that run could not be given back: the targets were planned afresh.</source>
        <translation>その実行の前の計画を元に戻せなかったため、対象フォルダを計画し直しました。</translation>
    </message>
    <message>
        <source>Undo...</source>
        <translation>取り消し中...</translation>
    </message>
    <message>
        <source>Undo End</source>
        <translation>取り消し完了</translation>
    </message>
    <message>
        <source>New Category File...</source>
        <translation>新しい分類ファイル...</translation>
    </message>
    <message>
        <source>Write an example category file, load it and open it in an editor</source>
        <translation>分類ファイルの例を書いて読み込み、エディタで開く</translation>
    </message>
    <message>
        <source>No category file is loaded.</source>
        <translation>分類ファイルが読み込まれていません。</translation>
    </message>
    <message>
        <source>The category file is not there any more:
%1</source>
        <translation>分類ファイルがもうありません:
%1</translation>
    </message>
    <message>
        <source>No program of this desktop opens the file. Open it with a text editor:
%1</source>
        <translation>このデスクトップにはこのファイルを開くプログラムがありません。テキストエディタで開いてください:
%1</translation>
    </message>
    <message>
        <source>; A Folvane category file. Lines starting with ';' or '#' are comments.
; The first other line is the base folder everything is sorted into:
%1

; Then one entry per line: a pattern, a comma, a group. The first entry
; whose pattern occurs in a folder's path (any letter case; * and ? as
; wildcards) sends the folder to that group below the base.
cat, Animals
holiday 20??, Travel

; A group with date fields ({year}, {month}, {day}, {date}) takes the date
; the folder's pictures were taken:
DCIM, Camera/{year}/{year}-{month}
</source>
        <translation>; Folvane の分類ファイルです。';' か '#' で始まる行はコメントです。
; コメント以外の最初の行は、整理先の基準フォルダです:
%1

; 続いて 1 行に 1 項目ずつ、パターン、カンマ、グループを書きます。フォルダの
; パスにパターンが含まれる (大文字小文字は区別せず、* と ? はワイルドカード)
; 最初の項目のグループへ、基準フォルダの下で移動します。
cat, Animals
holiday 20??, Travel

; 日付欄 ({year}、{month}、{day}、{date}) のあるグループは、フォルダの写真が
; 撮影された日付になります:
DCIM, Camera/{year}/{year}-{month}
</translation>
    </message>
    <message>
        <source>New Category File</source>
        <translation>新しい分類ファイル</translation>
    </message>
    <message>
        <source>Sorted</source>
        <translation>整理済み</translation>
    </message>
    <message>
        <source>Search Dir</source>
        <translation>フォルダの検索</translation>
    </message>
    <message numerus="yes">
        <source>%n folders could not be read; what is below them is not in the plan:</source>
        <translation>
            <numerusform>%n 個のフォルダを読めませんでした。その中のものは計画に含まれていません:</numerusform>
        </translation>
    </message>
    <message>
        <source>Merge into the existing folder</source>
        <translation>既存のフォルダへ統合</translation>
    </message>
    <message>
        <source>Move only the files the folder at the destination does not hold</source>
        <translation>移動先のフォルダにないファイルだけを移動します</translation>
    </message>
    <message>
        <source>Move as a numbered folder</source>
        <translation>番号付きのフォルダとして移動</translation>
    </message>
    <message>
        <source>Move the folder whole, beside the existing one under a numbered name</source>
        <translation>フォルダ全体を、既存のフォルダの隣に番号付きの名前で移動します</translation>
    </message>
    <message>
        <source>Move duplicates to Trash</source>
        <translation>重複ファイルをゴミ箱へ移動</translation>
    </message>
    <message>
        <source>Move the files the destination holds byte for byte to the Trash</source>
        <translation>移動先にバイト単位で同じものがあるファイルをゴミ箱へ移します</translation>
    </message>
    <message>
        <source>These files stayed where they were:</source>
        <translation>次のファイルは元の場所に残しました:</translation>
    </message>
    <message numerus="yes">
        <source>Move the files that the destination holds byte for byte, in %n folders, to the Trash? Each is compared again just before it goes.</source>
        <translation>
            <numerusform>%n 個のフォルダの中で、移動先にバイト単位で同じものがあるファイルをゴミ箱へ移しますか？ 各ファイルは移す直前にもう一度比べます。</numerusform>
        </translation>
    </message>
    <message>
        <source>Move duplicates to Trash...</source>
        <translation>重複ファイルをゴミ箱へ移動中...</translation>
    </message>
    <message>
        <source>Move duplicates to Trash End</source>
        <translation>重複ファイルのゴミ箱への移動 終了</translation>
    </message>
    <message>
        <source>Nothing more went to the Trash: %1</source>
        <translation>これ以上ゴミ箱へ移せませんでした: %1</translation>
    </message>
    <message numerus="yes">
        <source>Moved %n duplicates to the Trash.</source>
        <translation>
            <numerusform>%n 個の重複ファイルをゴミ箱へ移しました。</numerusform>
        </translation>
    </message>
    <message>
        <source>kept: %1: %2</source>
        <translation>残しました: %1: %2</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>画像数</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日付</translation>
    </message>
    <message>
        <source>Earliest picture date: %1</source>
        <translation>最も古い写真の日付: %1</translation>
    </message>
    <message>
        <source>No picture of the folder says when it was taken</source>
        <translation>フォルダ内のどの写真にも撮影日時がありません</translation>
    </message>
    <message numerus="yes">
        <source>%n folders move</source>
        <translation>
            <numerusform>%n 個のフォルダを移動します</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>into %n groups</source>
        <translation>
            <numerusform>%n 個のグループへ</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n get a numbered name, as their name is taken</source>
        <translation>
            <numerusform>%n 個は名前が使われているため番号付きの名前になります</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stay where they are (unticked or not planned)</source>
        <translation>
            <numerusform>%n 個はそのまま残ります (チェックなし、または計画外)</numerusform>
        </translation>
    </message>
    <message>
        <source>Moved %1 · failed %2 · stayed %3</source>
        <translation>移動 %1 · 失敗 %2 · 残留 %3</translation>
    </message>
    <message>
        <source>No folder is empty.</source>
        <translation>空のフォルダはありません。</translation>
    </message>
    <message numerus="yes">
        <source>%n empty folders would be deleted:</source>
        <translation>
            <numerusform>%n 個の空のフォルダを削除します:</numerusform>
        </translation>
    </message>
    <message>
        <source>Line %1: &quot;%2&quot; matches &quot;%3&quot; in %4</source>
        <translation>%1 行目: &quot;%2&quot; は %4 の中の &quot;%3&quot; に一致します</translation>
    </message>
    <message>
        <source>These entries match the folder the targets are in, so they match every folder below it, whatever it holds:</source>
        <translation>次の行は対象フォルダのあるフォルダに一致するため、中身にかかわらずその下のすべてのフォルダに一致します:</translation>
    </message>
    <message numerus="yes">
        <source>Take back the run of %1 (%2)? Folders that go back: %n.</source>
        <translation>
            <numerusform>%1 (%2) の実行を取り消しますか? 戻るフォルダ: %n 個。</numerusform>
        </translation>
    </message>
    <message>
        <source>(into the base)</source>
        <translation>(基準フォルダへ)</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message numerus="yes">
        <source>%n numbered</source>
        <translation>
            <numerusform>番号付き %n 個</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n names shared by ten folders or more</source>
        <translation>
            <numerusform>10 個以上のフォルダが共有する名前 %n 個</numerusform>
        </translation>
    </message>
    <message>
        <source>Folders per group:</source>
        <translation>グループごとのフォルダ数:</translation>
    </message>
    <message>
        <source>  %1: %2</source>
        <translation>  %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n pictures in the folders shown</source>
        <translation>
            <numerusform>表示中のフォルダの画像 %n 個</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders get a numbered name, because their name is taken (the To cell says by what)</source>
        <translation>
            <numerusform>%n 個のフォルダは名前が使われているため番号付きの名前になります (何に使われているかは移動先の欄に表示)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 folders share the name &quot;%2&quot; in %3: a date group (such as %3/{year}) or another group would keep them apart</source>
        <translation>%3 の中で %1 個のフォルダが名前 &quot;%2&quot; を共有しています: 日付グループ (%3/{year} など) か別のグループにすると分けられます</translation>
    </message>
    <message numerus="yes">
        <source>%n folders match no entry and stay</source>
        <translation>
            <numerusform>%n 個のフォルダはどの行にも一致せず残ります</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders have no picture date for their date group and stay</source>
        <translation>
            <numerusform>%n 個のフォルダは日付グループに使う写真の日付がなく残ります</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders cannot be moved</source>
        <translation>
            <numerusform>%n 個のフォルダは移動できません</numerusform>
        </translation>
    </message>
    <message>
        <source>Filter by name, group or destination (Ctrl+F)</source>
        <translation>名前、グループ、移動先で絞り込み (Ctrl+F)</translation>
    </message>
    <message numerus="yes">
        <source>%n already there</source>
        <translation>
            <numerusform>%n 件 移動済み</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n merge</source>
        <translation>
            <numerusform>%n 件 統合</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders are already there: every picture is at their destination, so they are not ticked</source>
        <translation>
            <numerusform>%n 個のフォルダは移動済みです: 画像はすべて移動先にあるので、チェックを外しています</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders merge into the folder at their destination: only the files not there go</source>
        <translation>
            <numerusform>%n 個のフォルダは移動先のフォルダへ統合します: そこにないファイルだけを移動します</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing was moved. Plan again now?</source>
        <translation>何も移動していません。今すぐ計画し直しますか？</translation>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>A run is under way. Stop it after the folder being moved, and close the window?</source>
        <translation>実行中です。移動中のフォルダの後で停止して、ウィンドウを閉じますか？</translation>
    </message>
    <message numerus="yes">
        <source>Also move the %n duplicate files to the Trash (each compared again just before)</source>
        <translation>
            <numerusform>重複ファイル %n 個もゴミ箱へ移す（各ファイルは直前にもう一度比べます）</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>They go into %n groups</source>
        <translation>
            <numerusform>%n 個のグループへ入ります</numerusform>
        </translation>
    </message>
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
        <translation>Dialog</translation>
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
        <translation>ウィンドウ内に合わせる</translation>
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
        <translation>ソート数字</translation>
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
    <message>
        <source>Cannot read this picture: %1</source>
        <translation>この画像は読めません: %1</translation>
    </message>
    <message>
        <source>Cannot read this picture</source>
        <translation>この画像は読めません</translation>
    </message>
    <message>
        <source>No pictures in %1</source>
        <translation>%1 に画像がありません</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1 x %2 pixels</source>
        <translation>%1 x %2 ピクセル</translation>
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
    <message>
        <source>Click:</source>
        <translation>クリック:</translation>
    </message>
    <message>
        <source>Wheel:</source>
        <translation>ホイール:</translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>%1 goes with %2</source>
        <translation>%1 は %2 と一緒に使います</translation>
    </message>
    <message>
        <source>print the plan, change nothing</source>
        <translation>移動計画を表示する (何も変更しない)</translation>
    </message>
    <message>
        <source>carry the plan out, then delete the folders left empty</source>
        <translation>計画どおりに移動し、空になったフォルダを削除する</translation>
    </message>
    <message>
        <source>take back the last run not undone yet</source>
        <translation>まだ取り消していない最後の実行を取り消す</translation>
    </message>
    <message>
        <source>list the runs: id, date, kind, changes, state, what</source>
        <translation>実行の一覧: ID、日時、種類、変更数、状態、内容</translation>
    </message>
    <message>
        <source>sort the folders into the groups of this category file</source>
        <translation>この分類ファイルのグループにフォルダを分類する</translation>
    </message>
    <message>
        <source>a folder that only adds files to the folder at its destination merges into it (auto, the default) or gets a numbered name (never)</source>
        <translation>移動先のフォルダにファイルを加えるだけのフォルダを、そこへ統合する (auto、既定) か番号付きの名前にする (never)</translation>
    </message>
    <message>
        <source>print the plan as one JSON document</source>
        <translation>移動計画を 1 つの JSON 文書として表示する</translation>
    </message>
    <message>
        <source>after the move, send the files that the destination holds byte for byte to the Trash</source>
        <translation>移動の後、移動先にバイト単位で同じものがあるファイルをゴミ箱へ移す</translation>
    </message>
    <message>
        <source>do not ask on the terminal first (needed when there is none)</source>
        <translation>先に端末で確認しない (端末がないときは必要)</translation>
    </message>
    <message>
        <source>neither read nor write the picture index</source>
        <translation>写真の索引を読みも書きもしない</translation>
    </message>
    <message>
        <source>the language of this run (a window keeps it for later starts)</source>
        <translation>この実行の表示言語 (ウィンドウでは次回以降も有効)</translation>
    </message>
    <message>
        <source>print this help</source>
        <translation>この使い方を表示する</translation>
    </message>
    <message>
        <source>print the program's name and version</source>
        <translation>プログラム名とバージョンを表示する</translation>
    </message>
    <message>
        <source>print the version as &quot;Version=...&quot;</source>
        <translation>バージョンを &quot;Version=...&quot; の形で表示する</translation>
    </message>
    <message>
        <source>open the window on the folders</source>
        <translation>フォルダを指定してウィンドウを開く</translation>
    </message>
    <message>
        <source> or </source>
        <translation> または </translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>使い方:</translation>
    </message>
    <message>
        <source>Every run:</source>
        <translation>すべての実行:</translation>
    </message>
    <message>
        <source>After &quot;--&quot; every word is a folder.
--plan prints one line per planned folder, FROM&lt;TAB&gt;TO, sorted by FROM
(a backslash, tab or line break in a name is written as \\, \t, \n).
A folder whose destination is taken is compared with the folder there: one
whose pictures are all there already is not moved; one that only adds files
merges into it (only the new files go; --merge=never gives it a numbered
name instead); any other gets a numbered name. Nothing is overwritten.
--trash-duplicates then sends the files such folders hold that the destination
holds byte for byte to the Trash (each compared again just before).
--move and --undo ask on the terminal first unless --yes is given.
Every change is written to the journal in $XDG_STATE_HOME/folvane/journal first.
Picture dates and checksums are kept for later runs in
$XDG_CACHE_HOME/folvane/pictures.sqlite (deleting it is safe); --no-index
runs without it.
Runs without a window speak the language of LC_ALL, LC_MESSAGES or LANG.
Exit status: 0 done, 1 some folder failed, 2 usage error, 130 stopped (Ctrl-C).</source>
        <translation>&quot;--&quot; の後の語はすべてフォルダです。
--plan は計画した各フォルダを 1 行ずつ FROM&lt;TAB&gt;TO の形で FROM 順に表示します
(名前の中のバックスラッシュ、タブ、改行は \\、\t、\n と書きます)。
移動先の名前がすでに使われているフォルダは、そこにあるフォルダと比べます。写真が
すべてすでにあるフォルダは移動しません。ファイルを加えるだけのフォルダはそこへ
統合します (新しいファイルだけが移ります。--merge=never なら番号付きの名前に
します)。それ以外は番号付きの名前にします。何も上書きしません。
--trash-duplicates は、そうしたフォルダのうち移動先にバイト単位で同じものがある
ファイルをゴミ箱へ移します (移す直前にもう一度比べます)。
--move と --undo は、--yes がなければ端末で確認します。
すべての変更は、行う前に $XDG_STATE_HOME/folvane/journal の記録に
書き込まれます。写真の日付とチェックサムは次回以降のために
$XDG_CACHE_HOME/folvane/pictures.sqlite に保存されます (削除しても安全です)。
--no-index を付けるとこれを使わずに実行します。
ウィンドウなしの実行は LC_ALL、LC_MESSAGES、LANG の言語で表示します。
終了ステータス: 0 完了、1 失敗したフォルダあり、2 使い方の誤り、
130 中止 (Ctrl-C)。</translation>
    </message>
    <message>
        <source>Try 'folvane --help'.</source>
        <translation>'folvane --help' で使い方を表示します。</translation>
    </message>
    <message>
        <source>Move %1 folders? [y/N]</source>
        <translation>%1 個のフォルダを移動しますか？ [y/N]</translation>
    </message>
    <message>
        <source>--plan and --move cannot be combined</source>
        <translation>--plan と --move は同時に指定できません</translation>
    </message>
    <message>
        <source>--category needs a file</source>
        <translation>--category には分類ファイルを指定してください</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>不明なオプション %1</translation>
    </message>
    <message>
        <source>--yes goes with --move</source>
        <translation>--yes は --move と一緒に使います</translation>
    </message>
    <message>
        <source>no folder given</source>
        <translation>フォルダが指定されていません</translation>
    </message>
    <message>
        <source>not a folder: %1</source>
        <translation>フォルダではありません: %1</translation>
    </message>
    <message>
        <source>cannot read the category file %1</source>
        <translation>分類ファイル %1 を読めません</translation>
    </message>
    <message>
        <source>%1:%2: left out: %3 (%4)</source>
        <translation>%1:%2: 使えない行を読み飛ばしました: %3 (%4)</translation>
    </message>
    <message>
        <source>Searching</source>
        <translation>検索中</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>not moving without --yes: standard input is not a terminal</source>
        <translation>標準入力が端末ではないため、--yes なしでは移動しません</translation>
    </message>
    <message>
        <source>Nothing was moved.</source>
        <translation>何も移動しませんでした。</translation>
    </message>
    <message>
        <source>Moving</source>
        <translation>移動中</translation>
    </message>
    <message>
        <source>failed: %1: %2</source>
        <translation>失敗: %1: %2</translation>
    </message>
    <message>
        <source>Deleting empty folders</source>
        <translation>空フォルダを削除中</translation>
    </message>
    <message>
        <source>not deleted: %1: %2</source>
        <translation>削除しませんでした: %1: %2</translation>
    </message>
    <message>
        <source>Moved %1 folders.</source>
        <translation>%1 個のフォルダを移動しました。</translation>
    </message>
    <message>
        <source>folvane: nothing was taken back: %1</source>
        <translation>folvane: 何も元に戻しませんでした: %1</translation>
    </message>
    <message>
        <source>Took back the run of %1.</source>
        <translation>%1 の実行を元に戻しました。</translation>
    </message>
    <message>
        <source>A run of %1 (%2) was cut short before it ended.</source>
        <translation>%1 の実行 (%2) は途中で中断されました。</translation>
    </message>
    <message>
        <source>Take back the part that was done? [y/N]</source>
        <translation>実行済みの部分を元に戻しますか？ [y/N]</translation>
    </message>
    <message>
        <source>'folvane --undo' takes it back later.</source>
        <translation>後から 'folvane --undo' で元に戻せます。</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>元に戻す実行はありません。</translation>
    </message>
    <message>
        <source>not undoing without --yes: standard input is not a terminal</source>
        <translation>標準入力が端末ではないため、--yes なしでは元に戻しません</translation>
    </message>
    <message>
        <source>, cut short</source>
        <translation>、中断</translation>
    </message>
    <message>
        <source>Take back the run of %1%2? %3 folders go back. [y/N]</source>
        <translation>%1%2 の実行を元に戻しますか？ %3 個のフォルダが元の場所に戻ります。 [y/N]</translation>
    </message>
    <message>
        <source>Nothing was taken back.</source>
        <translation>何も元に戻しませんでした。</translation>
    </message>
    <message>
        <source>%1 and %2 cannot be combined</source>
        <translation>%1 と %2 は同時に指定できません</translation>
    </message>
    <message>
        <source>--%1 takes no folder</source>
        <translation>--%1 にはフォルダを指定できません</translation>
    </message>
    <message>
        <source>folvane: nothing was moved: %1</source>
        <translation>folvane: 何も移動しませんでした: %1</translation>
    </message>
    <message>
        <source>cannot write to %1: %2</source>
        <translation>%1 に書き込めません: %2</translation>
    </message>
    <message>
        <source>Taking back</source>
        <translation>取り消し中</translation>
    </message>
    <message>
        <source>--lang needs a language: en or ja</source>
        <translation>--lang には言語が必要です: en または ja</translation>
    </message>
    <message>
        <source>--lang %1: unknown language, use en or ja</source>
        <translation>--lang %1: 不明な言語です。en または ja を指定してください</translation>
    </message>
    <message>
        <source>%1 takes no folder</source>
        <translation>%1 にはフォルダを指定できません</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1 を読めません: %2</translation>
    </message>
    <message numerus="yes">
        <source>... and %n more folders that cannot be read</source>
        <translation>
            <numerusform>... ほかに読めないフォルダが %n 個あります</numerusform>
        </translation>
    </message>
    <message>
        <source>folvane: nothing was moved: a folder given cannot be read</source>
        <translation>folvane: 何も移動しませんでした: 指定したフォルダを読めません</translation>
    </message>
    <message>
        <source>No duplicates to move to the Trash.</source>
        <translation>ゴミ箱へ移す重複ファイルはありません。</translation>
    </message>
    <message>
        <source>Moving duplicates to the Trash</source>
        <translation>重複ファイルをゴミ箱へ移動中</translation>
    </message>
    <message>
        <source>folvane: nothing more went to the Trash: %1</source>
        <translation>folvane: これ以上ゴミ箱へ移せませんでした: %1</translation>
    </message>
    <message>
        <source>kept: %1: %2</source>
        <translation>残しました: %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>Moved %n duplicates to the Trash.</source>
        <translation>
            <numerusform>%n 個の重複ファイルをゴミ箱へ移しました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Merged %1 folders: %2 files went into the folders there.</source>
        <translation>%1 個のフォルダを統合しました: %2 個のファイルを既存のフォルダへ移しました。</translation>
    </message>
    <message>
        <source>%1 folders are there already and were not moved.</source>
        <translation>%1 個のフォルダはすでに移動先にあるため、移動しませんでした。</translation>
    </message>
    <message>
        <source>--merge needs auto or never</source>
        <translation>--merge には auto か never を指定してください</translation>
    </message>
    <message>
        <source>--merge %1: use auto or never</source>
        <translation>--merge %1: auto か never を指定してください</translation>
    </message>
    <message numerus="yes">
        <source>Took back the run of %1%2: %n folders back, %3 failed.</source>
        <translation>
            <numerusform>%1%2 の実行を取り消しました: %n 個のフォルダを戻し、%3 個が失敗しました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Take back the run of %1%2 (%3)? %4 folders go back. [y/N]</source>
        <translation>%1%2 (%3) の実行を取り消しますか? %4 個のフォルダが戻ります。[y/N]</translation>
    </message>
    <message>
        <source>%1:%2: &quot;%3&quot; matches &quot;%4&quot; in %5, the folder the targets are in: it matches every folder</source>
        <translation>%1:%2: &quot;%3&quot; は対象フォルダのある %5 の中の &quot;%4&quot; に一致します: すべてのフォルダに一致します</translation>
    </message>
    <message numerus="yes">
        <source>%n match no entry or are in the base already</source>
        <translation>
            <numerusform>%n 個はどの行にも一致しないか、すでに基準フォルダにあります</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n are in the base already</source>
        <translation>
            <numerusform>%n 個はすでに基準フォルダにあります</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n have no picture date</source>
        <translation>
            <numerusform>%n 個は写真の日付がありません</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n cannot be moved</source>
        <translation>
            <numerusform>%n 個は移動できません</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Found %n folders: %1 planned, %2 not planned</source>
        <translation>
            <numerusform>%n 個のフォルダが見つかりました: 計画 %1 個、計画外 %2 個</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %n folders, %1 failed, %2 stayed.</source>
        <translation>
            <numerusform>%n 個のフォルダを移動しました。失敗 %1 個、残留 %2 個。</numerusform>
        </translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1。</translation>
    </message>
    <message>
        <source>%1 (%2).</source>
        <translation>%1 (%2)。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message numerus="yes">
        <source>%n folders are already there: every picture is at their destination; they are not moved.</source>
        <translation>
            <numerusform>%n 個のフォルダは移動済みです: 画像はすべて移動先にあるため、移動しません。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders merge into the folder at their destination: only the files not there go.</source>
        <translation>
            <numerusform>%n 個のフォルダは移動先のフォルダへ統合します: そこにないファイルだけを移動します。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files went back where they were.</source>
        <translation>
            <numerusform>%n 個のファイルを元の場所に戻しました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopping after the folder under way (Ctrl-C again within a second ends at once).</source>
        <translation>処理中のフォルダの後で停止します（1 秒以内にもう一度 Ctrl-C を押すとすぐに終了します）。</translation>
    </message>
    <message>
        <source>Took back the run of %1%2: %3</source>
        <translation>%1%2 の実行を取り消しました: %3</translation>
    </message>
    <message>
        <source>, stopped</source>
        <translation>、停止</translation>
    </message>
    <message>
        <source>%1 [y/N]</source>
        <translation>%1 [y/N]</translation>
    </message>
    <message>
        <source>%1? [y/N]</source>
        <translation>%1。よろしいですか？ [y/N]</translation>
    </message>
    <message>
        <source>folvane: the run could not go on: %1</source>
        <translation>folvane: 実行を続けられませんでした: %1</translation>
    </message>
    <message>
        <source>Stopped: what was done stays done; &apos;folvane --undo&apos; takes it back.</source>
        <translation>停止しました: 済んだ変更はそのままです。&apos;folvane --undo&apos; で取り消せます。</translation>
    </message>
</context>
<context>
    <name>Engine</name>
    <message>
        <source>the pattern is not a valid wildcard (%1)</source>
        <translation>パターンがワイルドカードとして正しくありません (%1)</translation>
    </message>
    <message>
        <source>'[' without its ']'</source>
        <translation>'[' に対応する ']' がありません</translation>
    </message>
    <message>
        <source>the range '%1' runs backwards; write '%2'</source>
        <translation>範囲 '%1' の順序が逆です。'%2' と書いてください</translation>
    </message>
    <message>
        <source>no comma between the pattern and the group</source>
        <translation>パターンとグループの間にカンマがありません</translation>
    </message>
    <message>
        <source>the group is an absolute path; write a folder below the base folder</source>
        <translation>グループが絶対パスです。移動先フォルダの下のフォルダを書いてください</translation>
    </message>
    <message>
        <source>the group leaves the base folder with '..'</source>
        <translation>グループが '..' で移動先フォルダの外に出ています</translation>
    </message>
    <message>
        <source>the group names no folder below the base folder</source>
        <translation>グループが移動先フォルダの下のフォルダを指していません</translation>
    </message>
    <message>
        <source>a folder below it could not be removed</source>
        <translation>その下のフォルダを削除できませんでした</translation>
    </message>
    <message>
        <source>Not movable: the folder name is not valid text</source>
        <translation>移動できません: フォルダ名の文字コードが正しくありません</translation>
    </message>
    <message>
        <source>A file stands where the folder %1 must be</source>
        <translation>フォルダ %1 があるべき場所にファイルがあります</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>フォルダ %1 がありません</translation>
    </message>
    <message>
        <source>%1 is no date field (known: %2)</source>
        <translation>%1 は日付の項目ではありません (使える項目: %2)</translation>
    </message>
    <message>
        <source>%1 has no closing brace</source>
        <translation>%1 に閉じ括弧 } がありません</translation>
    </message>
    <message>
        <source>a closing brace without an opening one at character %1</source>
        <translation>%1 文字目の閉じ括弧 } に対応する開き括弧 { がありません</translation>
    </message>
    <message>
        <source>Not planned: no picture in the folder gives a date</source>
        <translation>移動先なし: フォルダ内のどの画像からも日付が得られません</translation>
    </message>
    <message>
        <source>Cannot make the folder %1: %2</source>
        <translation>フォルダ %1 を作成できません: %2</translation>
    </message>
    <message>
        <source>A file stands where the folder must be</source>
        <translation>フォルダを作る場所にファイルがあります</translation>
    </message>
    <message>
        <source>Not compared with %1: %2</source>
        <translation>%1 と比べられませんでした: %2</translation>
    </message>
    <message>
        <source>Already there: every picture is in %1</source>
        <translation>すでにあります: すべての写真が %1 にあります</translation>
    </message>
    <message>
        <source>Already there: every picture is in %1, which holds more</source>
        <translation>すでにあります: すべての写真が %1 にあります (そちらには他のファイルもあります)</translation>
    </message>
    <message>
        <source>Every picture is in %1 already</source>
        <translation>すべての写真がすでに %1 にあります</translation>
    </message>
    <message numerus="yes">
        <source>%1 holds some of these files already (%n)</source>
        <translation>
            <numerusform>%1 にはこれらのファイルの一部がすでにあります (%n 個)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 holds other content under names of these files (%n)</source>
        <translation>
            <numerusform>%1 には同じ名前で内容の異なるファイルがあります (%n 個)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 holds none of these files</source>
        <translation>%1 にはこれらのファイルはありません</translation>
    </message>
    <message>
        <source>%1; moves as a numbered folder</source>
        <translation>%1。番号付きのフォルダとして移動します</translation>
    </message>
    <message numerus="yes">
        <source>%1; merges: only the files not there go (%n)</source>
        <translation>
            <numerusform>%1。統合します: まだないファイルだけを移します (%n 個)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; merges: those get numbered file names, nothing is overwritten</source>
        <translation>%1。統合します: それらは番号付きのファイル名にし、何も上書きしません</translation>
    </message>
    <message>
        <source>Numbered: %1 is already there on disk</source>
        <translation>番号付き: %1 はすでにディスク上にあります</translation>
    </message>
    <message>
        <source>Numbered: %1 is where %2 goes</source>
        <translation>番号付き: %1 には %2 が移動します</translation>
    </message>
    <message>
        <source>Numbered: %1 was taken when the plan was made</source>
        <translation>番号付き: 計画を作った時点で %1 は使われていました</translation>
    </message>
    <message>
        <source>The plan is out of date: %1. Categorize plans again.</source>
        <translation>計画が古くなっています: %1。「分類」で計画し直してください。</translation>
    </message>
    <message>
        <source>the target folders changed</source>
        <translation>対象フォルダが変わりました</translation>
    </message>
    <message>
        <source>the category file is used now</source>
        <translation>分類ファイルを使うようになりました</translation>
    </message>
    <message>
        <source>the category file is not used now</source>
        <translation>分類ファイルを使わなくなりました</translation>
    </message>
    <message>
        <source>the category file changed</source>
        <translation>分類ファイルが変わりました</translation>
    </message>
    <message>
        <source>MoveTo changed</source>
        <translation>移動先が変わりました</translation>
    </message>
    <message>
        <source>the merge mode changed</source>
        <translation>統合の設定が変わりました</translation>
    </message>
    <message>
        <source>The folder was not compared with a folder at its destination.</source>
        <translation>このフォルダは移動先のフォルダと比較されていません。</translation>
    </message>
    <message>
        <source>The folder at the destination holds none of this folder's files: merging would mix other pictures in.</source>
        <translation>移動先のフォルダにはこのフォルダのファイルが一つもありません。統合すると別の画像と混ざります。</translation>
        <source>EXIF</source>
        <translation>EXIF</translation>
    </message>
    <message>
        <source>file name</source>
        <translation>ファイル名</translation>
    </message>
    <message>
        <source>file time</source>
        <translation>ファイル日時</translation>
    </message>
    <message>
        <source>≈ %1</source>
        <translation>≈ %1</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>FileHash</name>
    <message>
        <source>Stopped</source>
        <translation>中止しました</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
    <message>
        <source>The file changed while it was read</source>
        <translation>読み込み中にファイルが変更されました</translation>
    </message>
</context>
<context>
    <name>FolderMatch</name>
    <message>
        <source>Other content at the destination</source>
        <translation>移動先に内容の異なるものがあります</translation>
    </message>
    <message>
        <source>it changed during the comparison</source>
        <translation>比較中に変更されました</translation>
    </message>
    <message>
        <source>The file at the destination could not be read: %1</source>
        <translation>移動先のファイルを読み込めませんでした: %1</translation>
    </message>
    <message>
        <source>Could not be read: %1</source>
        <translation>読み込めませんでした: %1</translation>
    </message>
    <message>
        <source>The folder %1 could not be read: %2</source>
        <translation>フォルダ %1 を読み込めませんでした: %2</translation>
    </message>
    <message>
        <source>Another kind of entry of this name is at the destination</source>
        <translation>移動先に同じ名前の別の種類の項目があります</translation>
    </message>
</context>
<context>
    <name>FsUtil</name>
    <message>
        <source>Added to the source during the copy, left there: %1</source>
        <translation>コピー中にコピー元へ追加されたため、そこに残しました: %1</translation>
    </message>
    <message>
        <source>Changed during the copy, left in the source: %1</source>
        <translation>コピー中に変更されたため、コピー元に残しました: %1</translation>
    </message>
    <message>
        <source>Could not remove from the source: %1</source>
        <translation>コピー元から削除できませんでした: %1</translation>
    </message>
    <message>
        <source>Destination inside the source</source>
        <translation>移動先が移動元の中にあります</translation>
    </message>
    <message>
        <source>The journal could not be written</source>
        <translation>ジャーナルを書き込めませんでした</translation>
    </message>
    <message>
        <source>The copy came out incomplete</source>
        <translation>コピーが不完全でした</translation>
    </message>
</context>
<context>
    <name>Journal</name>
    <message>
        <source>The journal cannot be written in %1: %2</source>
        <translation>%1 に変更の記録を書き込めません: %2</translation>
    </message>
    <message>
        <source>running</source>
        <translation>実行中</translation>
    </message>
    <message>
        <source>done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>undone</source>
        <translation>取り消し済み</translation>
    </message>
    <message>
        <source>partly undone</source>
        <translation>一部取り消し済み</translation>
    </message>
    <message numerus="yes">
        <source>moved %n folders</source>
        <translation>
            <numerusform>%n 個のフォルダを移動</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>merged %n files</source>
        <translation>
            <numerusform>%n 個のファイルを統合</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deleted %n empty folders</source>
        <translation>
            <numerusform>%n 個の空のフォルダを削除</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>renamed %n folders</source>
        <translation>
            <numerusform>%n 個のフォルダの名前を変更</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>made %n group folders</source>
        <translation>
            <numerusform>%n 個のグループフォルダを作成</numerusform>
        </translation>
    </message>
    <message>
        <source>took back a run</source>
        <translation>実行を取り消し</translation>
    </message>
    <message numerus="yes">
        <source>moved %n duplicates to the Trash</source>
        <translation>
            <numerusform>%n 個の重複をゴミ箱へ移動</numerusform>
        </translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>Merge</name>
    <message>
        <source>the file at the destination is gone: %1</source>
        <translation>移動先のファイルがなくなっています: %1</translation>
    </message>
    <message>
        <source>it differs from the one at the destination now</source>
        <translation>移動先のファイルと内容が異なります</translation>
    </message>
    <message>
        <source>it could not be read: %1</source>
        <translation>読めませんでした: %1</translation>
    </message>
    <message>
        <source>A file stands where the folder %1 must be</source>
        <translation>フォルダ %1 があるべき場所にファイルがあります</translation>
    </message>
    <message>
        <source>changed since the plan: %1</source>
        <translation>計画の後で変更されました: %1</translation>
    </message>
</context>
<context>
    <name>PictureIndex</name>
    <message>
        <source>The picture index is not used: its folder %1 cannot be made (%2).</source>
        <translation>画像インデックスは使いません: フォルダ %1 を作成できません (%2)。</translation>
    </message>
    <message>
        <source>The picture index %1 is damaged.</source>
        <translation>画像インデックス %1 は壊れています。</translation>
    </message>
    <message>
        <source>The picture index %1 is not used: another program keeps it locked.</source>
        <translation>画像インデックス %1 は使いません: 別のプログラムがロックしています。</translation>
    </message>
    <message>
        <source>The picture index %1 is not used: the disk is full.</source>
        <translation>画像インデックス %1 は使いません: ディスクがいっぱいです。</translation>
    </message>
    <message>
        <source>The picture index %1 is not used: it cannot be written (%2).</source>
        <translation>画像インデックス %1 は使いません: 書き込めません (%2)。</translation>
    </message>
    <message>
        <source>The picture index %1 is not used: %2.</source>
        <translation>画像インデックス %1 は使いません: %2。</translation>
    </message>
    <message>
        <source>The picture index %1 is damaged and could not be set aside (%2); it is not used.</source>
        <translation>画像インデックス %1 は壊れていて、退避できませんでした (%2)。使いません。</translation>
    </message>
    <message>
        <source>The picture index %1 was damaged: it was set aside as %2 and a new one was started.</source>
        <translation>画像インデックス %1 は壊れていたため %2 として退避し、新しく作り直しました。</translation>
    </message>
    <message numerus="yes">
        <source>The picture index %1 was being written by another program; pictures of this run not added to it: %n.</source>
        <translation>
            <numerusform>画像インデックス %1 は別のプログラムが書き込み中でした。この実行で読んだ画像のうち追加しなかった数: %n。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The disk holding the picture index %1 is full; pictures of this run not added to it: %n.</source>
        <translation>
            <numerusform>画像インデックス %1 のあるディスクがいっぱいです。この実行で読んだ画像のうち追加しなかった数: %n。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The picture index %1 could not be written (%2); pictures of this run not added to it: %n.</source>
        <translation>
            <numerusform>画像インデックス %1 に書き込めませんでした (%2)。この実行で読んだ画像のうち追加しなかった数: %n。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Run</name>
    <message>
        <source>stopped before the end</source>
        <translation>途中で停止</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Nothing was moved: %1</source>
        <translation>何も移動しませんでした: %1</translation>
    </message>
    <message>
        <source>Take back the run of %1 (%2)?</source>
        <translation>%1 の実行（%2）を取り消しますか？</translation>
    </message>
    <message numerus="yes">
        <source>%n already there</source>
        <translation>
            <numerusform>移動先に既にある %n 個</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>失敗 %n 個</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stayed</source>
        <translation>
            <numerusform>残り %n 個</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Move %n folders</source>
        <translation>
            <numerusform>%n 個のフォルダを移動</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>merge %n folders into the folder at their destination</source>
        <translation>
            <numerusform>%n 個のフォルダを移動先のフォルダに統合</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>send %n duplicate files to the Trash</source>
        <translation>
            <numerusform>重複ファイル %n 個をゴミ箱へ移動</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>leave %n folders that are there already</source>
        <translation>
            <numerusform>移動先に既にある %n 個のフォルダはそのまま</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>leave %n other folders where they are</source>
        <translation>
            <numerusform>ほかの %n 個のフォルダはそのまま</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>moved %n folders</source>
        <translation>
            <numerusform>%n 個のフォルダを移動</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>merged %n folders (%1)</source>
        <translation>
            <numerusform>%n 個のフォルダを統合（%1）</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files</source>
        <translation>
            <numerusform>%n 個のファイル</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>sent %n files to the Trash</source>
        <translation>
            <numerusform>%n 個のファイルをゴミ箱へ移動</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deleted %n empty folders</source>
        <translation>
            <numerusform>空のフォルダ %n 個を削除</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders went back</source>
        <translation>
            <numerusform>%n 個のフォルダが戻りました</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files went back</source>
        <translation>
            <numerusform>%n 個のファイルが戻りました</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files came back from the Trash</source>
        <translation>
            <numerusform>%n 個のファイルがゴミ箱から戻りました</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n empty folders made again</source>
        <translation>
            <numerusform>空のフォルダ %n 個を作り直しました</numerusform>
        </translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1。</translation>
    </message>
</context>
<context>
    <name>Trash</name>
    <message>
        <source>The trash folder %1 cannot be used: %2</source>
        <translation>ゴミ箱フォルダ %1 を使用できません: %2</translation>
    </message>
    <message>
        <source>No longer in the trash: %1</source>
        <translation>ゴミ箱にもうありません: %1</translation>
    </message>
    <message>
        <source>The folder %1 no longer exists</source>
        <translation>フォルダ %1 はもうありません</translation>
    </message>
</context>
<context>
    <name>PictureFile</name>
    <message>
        <source>Damaged HEIF file: %1</source>
        <translation>壊れた HEIF ファイルです: %1</translation>
    </message>
    <message>
        <source>No file</source>
        <translation>ファイルがありません</translation>
    </message>
    <message>
        <source>The file cannot be opened: %1</source>
        <translation>ファイルを開けません: %1</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
    <message>
        <source>The file is empty</source>
        <translation>ファイルが空です</translation>
    </message>
    <message>
        <source>The file cannot be read: %1</source>
        <translation>ファイルを読めません: %1</translation>
    </message>
    <message>
        <source>Not a camera RAW file that can be read: %1</source>
        <translation>読めるカメラ RAW ファイルではありません: %1</translation>
    </message>
    <message>
        <source>Not a picture in a format that can be read</source>
        <translation>読める形式の画像ではありません</translation>
    </message>
    <message>
        <source>The picture data is damaged or incomplete</source>
        <translation>画像データが壊れているか途中で切れています</translation>
    </message>
    <message>
        <source>The file cannot be read</source>
        <translation>ファイルを読めません</translation>
    </message>
    <message>
        <source>The picture cannot be decoded</source>
        <translation>画像を復号できません</translation>
    </message>
    <message>
        <source>The picture is too big to be held in memory</source>
        <translation>画像が大きすぎてメモリに収まりません</translation>
    </message>
    <message>
        <source>The RAW file holds no preview picture</source>
        <translation>RAW ファイルにプレビュー画像がありません</translation>
    </message>
    <message>
        <source>The RAW file's preview picture cannot be decoded</source>
        <translation>RAW ファイルのプレビュー画像を復号できません</translation>
    </message>
</context>
<context>
    <name>Undo</name>
    <message>
        <source>%1 differed and was kept as %2</source>
        <translation>%1 は内容が異なるため %2 として残しました</translation>
    </message>
    <message>
        <source>went to a numbered name: its old place is taken</source>
        <translation>元の場所がふさがっているため番号付きの名前に戻しました</translation>
    </message>
    <message>
        <source>kept: not empty</source>
        <translation>空でないため残しました</translation>
    </message>
    <message>
        <source>already there</source>
        <translation>すでにあります</translation>
    </message>
    <message>
        <source>There is nothing to undo.</source>
        <translation>取り消す実行はありません。</translation>
    </message>
    <message>
        <source>The run is still going on.</source>
        <translation>その実行はまだ続いています。</translation>
    </message>
    <message>
        <source>There is no run %1 in the journal.</source>
        <translation>変更の記録に実行 %1 はありません。</translation>
    </message>
    <message>
        <source>It is no longer at %1</source>
        <translation>もう %1 にはありません</translation>
    </message>
    <message>
        <source>It is no longer in the Trash at %1</source>
        <translation>ゴミ箱の %1 にもうありません</translation>
    </message>
</context>
</TS>
