<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Cli</name>
    <message numerus="yes">
        <source>%n files went back where they were.</source>
        <translation>
            <numerusform>%n file went back where it was.</numerusform>
            <numerusform>%n files went back where they were.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders are already there: every picture is at their destination; they are not moved.</source>
        <translation>
            <numerusform>%n folder is already there: every picture is at its destination; it is not moved.</numerusform>
            <numerusform>%n folders are already there: every picture is at their destination; they are not moved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders merge into the folder at their destination: only the files not there go.</source>
        <translation>
            <numerusform>%n folder merges into the folder at its destination: only the files not there go.</numerusform>
            <numerusform>%n folders merge into the folder at their destination: only the files not there go.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>... and %n more folders that cannot be read</source>
        <translation>
            <numerusform>... and %n more folder that cannot be read</numerusform>
            <numerusform>... and %n more folders that cannot be read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %n duplicates to the Trash.</source>
        <translation>
            <numerusform>Moved %n duplicate to the Trash.</numerusform>
            <numerusform>Moved %n duplicates to the Trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Took back the run of %1%2: %n folders back, %3 failed.</source>
        <translation>
            <numerusform>Took back the run of %1%2: %n folder back, %3 failed.</numerusform>
            <numerusform>Took back the run of %1%2: %n folders back, %3 failed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n match no entry or are in the base already</source>
        <translation>
            <numerusform>%n matches no entry or is in the base already</numerusform>
            <numerusform>%n match no entry or are in the base already</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n are in the base already</source>
        <translation>
            <numerusform>%n is in the base already</numerusform>
            <numerusform>%n are in the base already</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n have no picture date</source>
        <translation>
            <numerusform>%n has no picture date</numerusform>
            <numerusform>%n have no picture date</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Found %n folders: %1 planned, %2 not planned</source>
        <translation>
            <numerusform>Found %n folder: %1 planned, %2 not planned</numerusform>
            <numerusform>Found %n folders: %1 planned, %2 not planned</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %n folders, %1 failed, %2 stayed.</source>
        <translation>
            <numerusform>Moved %n folder, %1 failed, %2 stayed.</numerusform>
            <numerusform>Moved %n folders, %1 failed, %2 stayed.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FrmDirCategoryBase</name>
    <message numerus="yes">
        <source>%n folders are already there: every picture is at their destination, so they are not ticked</source>
        <translation>
            <numerusform>%n folder is already there: every picture is at its destination, so it is not ticked</numerusform>
            <numerusform>%n folders are already there: every picture is at their destination, so they are not ticked</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders merge into the folder at their destination: only the files not there go</source>
        <translation>
            <numerusform>%n folder merges into the folder at its destination: only the files not there go</numerusform>
            <numerusform>%n folders merge into the folder at their destination: only the files not there go</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders could not be read; what is below them is not in the plan:</source>
        <translation>
            <numerusform>%n folder could not be read; what is below it is not in the plan:</numerusform>
            <numerusform>%n folders could not be read; what is below them is not in the plan:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Move the files that the destination holds byte for byte, in %n folders, to the Trash? Each is compared again just before it goes.</source>
        <translation>
            <numerusform>Move the files that the destination holds byte for byte, in %n folder, to the Trash? Each is compared again just before it goes.</numerusform>
            <numerusform>Move the files that the destination holds byte for byte, in %n folders, to the Trash? Each is compared again just before it goes.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %n duplicates to the Trash.</source>
        <translation>
            <numerusform>Moved %n duplicate to the Trash.</numerusform>
            <numerusform>Moved %n duplicates to the Trash.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders move</source>
        <translation>
            <numerusform>%n folder moves</numerusform>
            <numerusform>%n folders move</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>into %n groups</source>
        <translation>
            <numerusform>into %n group</numerusform>
            <numerusform>into %n groups</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n get a numbered name, as their name is taken</source>
        <translation>
            <numerusform>%n gets a numbered name, as its name is taken</numerusform>
            <numerusform>%n get a numbered name, as their name is taken</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stay where they are (unticked or not planned)</source>
        <translation>
            <numerusform>%n stays where it is (unticked or not planned)</numerusform>
            <numerusform>%n stay where they are (unticked or not planned)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n empty folders would be deleted:</source>
        <translation>
            <numerusform>%n empty folder would be deleted:</numerusform>
            <numerusform>%n empty folders would be deleted:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n names shared by ten folders or more</source>
        <translation>
            <numerusform>%n name shared by ten folders or more</numerusform>
            <numerusform>%n names shared by ten folders or more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n pictures in the folders shown</source>
        <translation>
            <numerusform>%n picture in the folders shown</numerusform>
            <numerusform>%n pictures in the folders shown</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders get a numbered name, because their name is taken (the To cell says by what)</source>
        <translation>
            <numerusform>%n folder gets a numbered name, because its name is taken (the To cell says by what)</numerusform>
            <numerusform>%n folders get a numbered name, because their name is taken (the To cell says by what)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders match no entry and stay</source>
        <translation>
            <numerusform>%n folder matches no entry and stays</numerusform>
            <numerusform>%n folders match no entry and stay</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders have no picture date for their date group and stay</source>
        <translation>
            <numerusform>%n folder has no picture date for its date group and stays</numerusform>
            <numerusform>%n folders have no picture date for their date group and stay</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders cannot be moved</source>
        <translation>
            <numerusform>%n folder cannot be moved</numerusform>
            <numerusform>%n folders cannot be moved</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Also move the %n duplicate files to the Trash (each compared again just before)</source>
        <translation>
            <numerusform>Also move the %n duplicate file to the Trash (compared again just before)</numerusform>
            <numerusform>Also move the %n duplicate files to the Trash (each compared again just before)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>They go into %n groups</source>
        <translation>
            <numerusform>They go into %n group</numerusform>
            <numerusform>They go into %n groups</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Journal</name>
    <message numerus="yes">
        <source>moved %n folders</source>
        <translation>
            <numerusform>moved %n folder</numerusform>
            <numerusform>moved %n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>merged %n files</source>
        <translation>
            <numerusform>merged %n file</numerusform>
            <numerusform>merged %n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deleted %n empty folders</source>
        <translation>
            <numerusform>deleted %n empty folder</numerusform>
            <numerusform>deleted %n empty folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>renamed %n folders</source>
        <translation>
            <numerusform>renamed %n folder</numerusform>
            <numerusform>renamed %n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>made %n group folders</source>
        <translation>
            <numerusform>made %n group folder</numerusform>
            <numerusform>made %n group folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>moved %n duplicates to the Trash</source>
        <translation>
            <numerusform>moved %n duplicate to the Trash</numerusform>
            <numerusform>moved %n duplicates to the Trash</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Run</name>
    <message numerus="yes">
        <source>%n already there</source>
        <translation>
            <numerusform>%n already there</numerusform>
            <numerusform>%n already there</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n failed</numerusform>
            <numerusform>%n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stayed</source>
        <translation>
            <numerusform>%n stayed</numerusform>
            <numerusform>%n stayed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Move %n folders</source>
        <translation>
            <numerusform>Move %n folder</numerusform>
            <numerusform>Move %n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>merge %n folders into the folder at their destination</source>
        <translation>
            <numerusform>merge %n folder into the folder at its destination</numerusform>
            <numerusform>merge %n folders into the folder at their destination</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>send %n duplicate files to the Trash</source>
        <translation>
            <numerusform>send %n duplicate file to the Trash</numerusform>
            <numerusform>send %n duplicate files to the Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>leave %n folders that are there already</source>
        <translation>
            <numerusform>leave %n folder that is there already</numerusform>
            <numerusform>leave %n folders that are there already</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>leave %n other folders where they are</source>
        <translation>
            <numerusform>leave %n other folder where it is</numerusform>
            <numerusform>leave %n other folders where they are</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>moved %n folders</source>
        <translation>
            <numerusform>moved %n folder</numerusform>
            <numerusform>moved %n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>merged %n folders (%1)</source>
        <translation>
            <numerusform>merged %n folder (%1)</numerusform>
            <numerusform>merged %n folders (%1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>sent %n files to the Trash</source>
        <translation>
            <numerusform>sent %n file to the Trash</numerusform>
            <numerusform>sent %n files to the Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deleted %n empty folders</source>
        <translation>
            <numerusform>deleted %n empty folder</numerusform>
            <numerusform>deleted %n empty folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders went back</source>
        <translation>
            <numerusform>%n folder went back</numerusform>
            <numerusform>%n folders went back</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files went back</source>
        <translation>
            <numerusform>%n file went back</numerusform>
            <numerusform>%n files went back</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files came back from the Trash</source>
        <translation>
            <numerusform>%n file came back from the Trash</numerusform>
            <numerusform>%n files came back from the Trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n empty folders made again</source>
        <translation>
            <numerusform>%n empty folder made again</numerusform>
            <numerusform>%n empty folders made again</numerusform>
        </translation>
    </message>
</context>
</TS>
