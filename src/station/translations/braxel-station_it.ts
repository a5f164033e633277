<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>StationWindow</name>
    <message>
        <location filename="../StationWindow.cpp" line="102"/>
        <source>Configuration:</source>
        <translation>Configurazione:</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="111"/>
        <source>Batch label:</source>
        <translation>Etichetta del lotto:</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="113"/>
        <source>scan or type, then Enter</source>
        <translation>scansionare o digitare, poi Invio</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="115"/>
        <source>Ports...</source>
        <translation>Porte...</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="117"/>
        <source>Plug-and-write</source>
        <translation>Collega e scrivi</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="119"/>
        <source>Start all</source>
        <translation>Avvia tutte</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="120"/>
        <source>Stop</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="132"/>
        <source>Reset counters</source>
        <translation>Azzera contatori</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="172"/>
        <source>The production record cannot be kept, so nothing is written: %1</source>
        <translation>Il registro di produzione non può essere tenuto, quindi non si scrive nulla: %1</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="179"/>
        <source>The record server %1 refuses this station: %2</source>
        <translation>Il server del registro %1 rifiuta questa stazione: %2</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="202"/>
        <source>No configuration in %1: make one with braxel.</source>
        <translation>Nessuna configurazione in %1: crearne una con braxel.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="215"/>
        <source>%1 is updated over Ethernet, not by serial port.</source>
        <translation>%1 si aggiorna via Ethernet, non dalla porta seriale.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="217"/>
        <source>Not offered for writing: the device would not get these settings as written (braxel-cli check):</source>
        <translation>Non offerta per la scrittura: il dispositivo non riceverebbe queste impostazioni come scritte (braxel-cli check):</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="227"/>
        <source>The firmware file %1 does not exist (firmware files come from the maker, into MASTER).</source>
        <translation>Il file firmware %1 non esiste (i file firmware vengono dal produttore, in MASTER).</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="232"/>
        <source>%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (SHA-256 %5) | image SHA-256 %6</source>
        <translation>%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (SHA-256 %5) | immagine SHA-256 %6</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="235"/>
        <source>missing</source>
        <translation>mancante</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="236"/>
        <source>none</source>
        <translation>nessuna</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="342"/>
        <source>Ports</source>
        <translation>Porte</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="364"/>
        <source>Up to %1 ports; a port is remembered by its stable name.</source>
        <translation>Fino a %1 porte; una porta è ricordata con il suo nome stabile.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="367"/>
        <source>or type a device path and press Enter</source>
        <translation>oppure digitare il percorso di un dispositivo e premere Invio</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="383"/>
        <source>A device is being written: the ports change once it ends.</source>
        <translation>Si sta scrivendo un dispositivo: le porte cambiano quando finisce.</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="417"/>
        <source>A device is being written. Stop it (its record says Cancelled) and close?</source>
        <translation>Si sta scrivendo un dispositivo. Fermarlo (il suo record dirà Cancelled) e chiudere?</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="435"/>
        <source>OK %1    not OK %2    yield %3</source>
        <translation>OK %1    non OK %2    resa %3</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="445"/>
        <source>Not armed</source>
        <translation>Non armata</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="446"/>
        <source>Adapter gone: waiting for it to return</source>
        <translation>Adattatore scollegato: in attesa che ritorni</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="447"/>
        <source>The port cannot be opened</source>
        <translation>La porta non può essere aperta</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="448"/>
        <source>Waiting for a device</source>
        <translation>In attesa di un dispositivo</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="450"/>
        <source>Done: unplug the device</source>
        <translation>Fatto: scollegare il dispositivo</translation>
    </message>
    <message>
        <location filename="../StationWindow.cpp" line="453"/>
        <source>WRITING</source>
        <translation>SCRITTURA</translation>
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
