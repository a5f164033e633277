<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>StationWindow</name>
    <message>
        <location filename="../StationWindow.cpp" line="102"/>
        <source>Configuration:</source>
        <translation>Konfiguration:</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="111"/>
        <source>Batch label:</source>
        <translation>Chargenbezeichnung:</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="113"/>
        <source>scan or type, then Enter</source>
        <translation>scannen oder tippen, dann Eingabe</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="115"/>
        <source>Ports...</source>
        <translation>Ports...</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="117"/>
        <source>Plug-and-write</source>
        <translation>Anstecken und schreiben</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="119"/>
        <source>Start all</source>
        <translation>Alle starten</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="120"/>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="132"/>
        <source>Reset counters</source>
        <translation>Zähler zurücksetzen</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="172"/>
        <source>The production record cannot be kept, so nothing is written: %1</source>
        <translation>Das Produktionsprotokoll kann nicht geführt werden, daher wird nichts geschrieben: %1</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="179"/>
        <source>The record server %1 refuses this station: %2</source>
        <translation>Der Protokollserver %1 weist diese Station ab: %2</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="202"/>
        <source>No configuration in %1: make one with braxel.</source>
        <translation>Keine Konfiguration in %1: mit braxel eine anlegen.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="215"/>
        <source>%1 is updated over Ethernet, not by serial port.</source>
        <translation>%1 wird über Ethernet aktualisiert, nicht über die serielle Schnittstelle.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="217"/>
        <source>Not offered for writing: the device would not get these settings as written (braxel-cli check):</source>
        <translation>Nicht zum Schreiben angeboten: das Gerät bekäme diese Einstellungen nicht wie geschrieben (braxel-cli check):</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="227"/>
        <source>The firmware file %1 does not exist (firmware files come from the maker, into MASTER).</source>
        <translation>Die Firmware-Datei %1 existiert nicht (Firmware-Dateien kommen vom Hersteller, nach MASTER).</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="232"/>
        <source>%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (SHA-256 %5) | image SHA-256 %6</source>
        <translation>%1 | RS485-0 %2 | RS485-1 %3 | Firmware %4 (SHA-256 %5) | Abbild SHA-256 %6</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="235"/>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="236"/>
        <source>none</source>
        <translation>keines</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="342"/>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="364"/>
        <source>Up to %1 ports; a port is remembered by its stable name.</source>
        <translation>Bis zu %1 Ports; ein Port wird unter seinem festen Namen gemerkt.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="367"/>
        <source>or type a device path and press Enter</source>
        <translation>oder einen Gerätepfad eingeben und Eingabe drücken</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="383"/>
        <source>A device is being written: the ports change once it ends.</source>
        <translation>Ein Gerät wird geschrieben: die Ports ändern sich, sobald es fertig ist.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="417"/>
        <source>A device is being written. Stop it (its record says Cancelled) and close?</source>
        <translation>Ein Gerät wird geschrieben. Abbrechen (sein Eintrag lautet Cancelled) und schließen?</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="435"/>
        <source>OK %1    not OK %2    yield %3</source>
        <translation>OK %1    nicht OK %2    Ausbeute %3</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="445"/>
        <source>Not armed</source>
        <translation>Nicht scharf</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="446"/>
        <source>Adapter gone: waiting for it to return</source>
        <translation>Adapter entfernt: warte auf seine Rückkehr</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="447"/>
        <source>The port cannot be opened</source>
        <translation>Der Port kann nicht geöffnet werden</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="448"/>
        <source>Waiting for a device</source>
        <translation>Warte auf ein Gerät</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="450"/>
        <source>Done: unplug the device</source>
        <translation>Fertig: Gerät abziehen</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="453"/>
        <source>WRITING</source>
        <translation>SCHREIBT</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="456"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="462"/>
        <source>%1 B/s   %2 s</source>
        <translation>%1 B/s   %2 s</translation>
    </message>
</context>
</TS>
