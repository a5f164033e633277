<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>RecordTab</name>
    <message>
        <source>All ports</source>
        <translation>Alle Ports</translation>
    </message>
    <message>
        <source>All labels</source>
        <translation>Alle Etiketten</translation>
    </message>
    <message>
        <source>All configurations</source>
        <translation>Alle Konfigurationen</translation>
    </message>
    <message>
        <source>All outcomes</source>
        <translation>Alle Ergebnisse</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Not OK</source>
        <translation>Nicht OK</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Von:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>Bis:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Outcome:</source>
        <translation>Ergebnis:</translation>
    </message>
    <message>
        <source>Label:</source>
        <translation>Etikett:</translation>
    </message>
    <message>
        <source>Configuration:</source>
        <translation>Konfiguration:</translation>
    </message>
    <message>
        <source>Export CSV...</source>
        <translation>CSV exportieren...</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Etikett</translation>
    </message>
    <message>
        <source>Seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Retried</source>
        <translation>Wiederholt</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>&lt; Newer</source>
        <translation>&lt; Neuere</translation>
    </message>
    <message>
        <source>Older &gt;</source>
        <translation>Ältere &gt;</translation>
    </message>
    <message>
        <source>Reading the record...</source>
        <translation>Das Protokoll wird gelesen...</translation>
    </message>
    <message>
        <source>The record cannot be read: %1</source>
        <translation>Das Protokoll kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>No record matches the filters.</source>
        <translation>Kein Eintrag passt zu den Filtern.</translation>
    </message>
    <message>
        <source>Rows %1-%2 of %3</source>
        <translation>Zeilen %1-%2 von %3</translation>
    </message>
    <message>
        <source>%1 OK, %2 not OK</source>
        <translation>%1 OK, %2 nicht OK</translation>
    </message>
    <message>
        <source>%1 in progress</source>
        <translation>%1 laufend</translation>
    </message>
    <message>
        <source>Devices per hour</source>
        <translation>Geräte pro Stunde</translation>
    </message>
    <message>
        <source>Devices per day</source>
        <translation>Geräte pro Tag</translation>
    </message>
    <message>
        <source>Devices per week (from Monday)</source>
        <translation>Geräte pro Woche (ab Montag)</translation>
    </message>
    <message>
        <source>Devices per month</source>
        <translation>Geräte pro Monat</translation>
    </message>
    <message>
        <source>Devices per %1 hours</source>
        <translation>Geräte pro %1 Stunden</translation>
    </message>
    <message>
        <source>From %1 is after To %2: no day lies between them. Set From on or before To.</source>
        <translation>„Von“ %1 liegt nach „Bis“ %2: dazwischen liegt kein Tag. Setzen Sie „Von“ auf oder vor „Bis“.</translation>
    </message>
    <message>
        <source>Failures by outcome (%1)</source>
        <translation>Fehler nach Ergebnis (%1)</translation>
    </message>
    <message>
        <source>No failures</source>
        <translation>Keine Fehler</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>The CSV cannot be written: %1</source>
        <translation>Die CSV-Datei kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>Exported to %1</source>
        <translation>Exportiert nach %1</translation>
    </message>
    <message>
        <source>the shared server %1</source>
        <translation>der gemeinsame Server %1</translation>
    </message>
    <message>
        <source>this station&apos;s journal %1</source>
        <translation>das Protokoll dieser Station %1</translation>
    </message>
    <message>
        <source>The server %1 answered, but %2; this station&apos;s journal is shown.</source>
        <translation>Der Server %1 hat geantwortet, aber %2; das Protokoll dieser Station wird angezeigt.</translation>
    </message>
    <message>
        <source>Asked again every 30 s.</source>
        <translation>Alle 30 s erneut gefragt.</translation>
    </message>
    <message>
        <source>The server %1 cannot be reached (%2); this station&apos;s journal is shown.</source>
        <translation>Der Server %1 ist nicht erreichbar (%2); das Protokoll dieser Station wird angezeigt.</translation>
    </message>
    <message>
        <source>Last reached at %1; asked again every 30 s.</source>
        <translation>Zuletzt erreicht um %1; alle 30 s erneut gefragt.</translation>
    </message>
    <message>
        <source>Not reached since the tab opened; asked again every 30 s.</source>
        <translation>Seit dem Öffnen des Reiters nicht erreicht; alle 30 s erneut gefragt.</translation>
    </message>
</context>
<context>
    <name>ServiceTab</name>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Compare with:</source>
        <translation>Vergleichen mit:</translation>
    </message>
    <message>
        <source>Name the firmware files of MASTER it holds</source>
        <translation>Die Firmware-Dateien aus MASTER nennen, die es enthält</translation>
    </message>
    <message>
        <source>Read device</source>
        <translation>Gerät lesen</translation>
    </message>
    <message>
        <source>Save as configuration...</source>
        <translation>Als Konfiguration speichern...</translation>
    </message>
    <message>
        <source>Choose the device&apos;s port and press Read device. Only read frames go to the device.</source>
        <translation>Den Port des Geräts wählen und Gerät lesen drücken. Zum Gerät gehen nur Lese-Frames.</translation>
    </message>
    <message>
        <source>(no comparison)</source>
        <translation>(kein Vergleich)</translation>
    </message>
    <message>
        <source>Choose or type the device&apos;s port first.</source>
        <translation>Zuerst den Port des Geräts wählen oder eingeben.</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>%1 wird gelesen...</translation>
    </message>
    <message>
        <source>the reading was stopped</source>
        <translation>das Lesen wurde angehalten</translation>
    </message>
    <message>
        <source>Nothing read: %1</source>
        <translation>Nichts gelesen: %1</translation>
    </message>
    <message>
        <source>%1 cannot be compared: %2</source>
        <translation>%1 kann nicht verglichen werden: %2</translation>
    </message>
    <message>
        <source>Read: the device holds other settings than %1.</source>
        <translation>Gelesen: das Gerät enthält andere Einstellungen als %1.</translation>
    </message>
    <message>
        <source>Read.</source>
        <translation>Gelesen.</translation>
    </message>
    <message>
        <source>Nothing to save: %1.</source>
        <translation>Nichts zu speichern: %1.</translation>
    </message>
    <message>
        <source>no device has been read</source>
        <translation>es wurde kein Gerät gelesen</translation>
    </message>
    <message>
        <source>Saved as configuration %1 (%2).</source>
        <translation>Als Konfiguration %1 gespeichert (%2).</translation>
    </message>
    <message>
        <source>Save as configuration</source>
        <translation>Als Konfiguration speichern</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Hardware type:</source>
        <translation>Hardware-Typ:</translation>
    </message>
    <message>
        <source>%1 is held by the Line tab: stop it there, then read it here.</source>
        <translation>%1 wird vom Reiter Linie gehalten: dort anhalten, dann hier lesen.</translation>
    </message>
</context>
<context>
    <name>StationTile</name>
    <message>
        <source>%1 B/s   %2 s</source>
        <translation>%1 B/s   %2 s</translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>Configuration:</source>
        <translation>Konfiguration:</translation>
    </message>
    <message>
        <source>Batch label:</source>
        <translation>Chargenbezeichnung:</translation>
    </message>
    <message>
        <source>scan or type, then Enter</source>
        <translation>scannen oder tippen, dann Eingabe</translation>
    </message>
    <message>
        <source>Ports...</source>
        <translation>Ports...</translation>
    </message>
    <message>
        <source>Plug-and-write</source>
        <translation>Anstecken und schreiben</translation>
    </message>
    <message>
        <source>Start all</source>
        <translation>Alle starten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Reset counters</source>
        <translation>Zähler zurücksetzen</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>Up to %1 ports; a port is remembered by its stable name.</source>
        <translation>Bis zu %1 Ports; ein Port wird unter seinem festen Namen gemerkt.</translation>
    </message>
    <message>
        <source>or type a device path and press Enter</source>
        <translation>oder einen Gerätepfad eingeben und Eingabe drücken</translation>
    </message>
    <message>
        <source>A device is being written: the ports change once it ends.</source>
        <translation>Ein Gerät wird geschrieben: die Ports ändern sich, sobald es fertig ist.</translation>
    </message>
    <message>
        <source>A device is being written. Stop it (its record says Cancelled) and close?</source>
        <translation>Ein Gerät wird geschrieben. Abbrechen (sein Eintrag lautet Cancelled) und schließen?</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linie</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>%1 devices are being written. Stop them (their records say Cancelled) and close?</source>
        <translation>%1 Geräte werden beschrieben. Anhalten (ihre Einträge sagen Cancelled) und schließen?</translation>
    </message>
    <message>
        <source>A device is being written. Stop it (its record says Cancelled)?</source>
        <translation>Ein Gerät wird beschrieben. Anhalten (sein Eintrag sagt Cancelled)?</translation>
    </message>
    <message>
        <source>%1 devices are being written. Stop them (their records say Cancelled)?</source>
        <translation>%1 Geräte werden beschrieben. Anhalten (ihre Einträge sagen Cancelled)?</translation>
    </message>
    <message>
        <source>OK %1    failed %2    yield %3    cancelled or unplugged %4    no device %5</source>
        <translation>OK %1    fehlerhaft %2    Ausbeute %3    abgebrochen oder getrennt %4    kein Gerät %5</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Scanned &quot;%1&quot;: the batch label cannot change while a port is armed or writing. Stop first, then scan again.</source>
        <translation>Gescannt „%1“: Die Auftragsbezeichnung kann sich nicht ändern, solange ein Port scharfgeschaltet ist oder schreibt. Erst Stopp, dann erneut scannen.</translation>
    </message>
</context>
<context>
    <name>TileTexts</name>
    <message>
        <source>NOT ARMED</source>
        <translation>NICHT SCHARF</translation>
    </message>
    <message>
        <source>NO SUCH PORT</source>
        <translation>KEIN SOLCHER PORT</translation>
    </message>
    <message>
        <source>No such port: is the name right, and the adapter plugged in?</source>
        <translation>Kein solcher Port: Stimmt der Name, ist der Adapter eingesteckt?</translation>
    </message>
    <message>
        <source>ADAPTER GONE</source>
        <translation>ADAPTER WEG</translation>
    </message>
    <message>
        <source>The adapter was pulled: waiting for it to return</source>
        <translation>Der Adapter wurde abgezogen: warte auf seine Rückkehr</translation>
    </message>
    <message>
        <source>PORT ERROR</source>
        <translation>PORTFEHLER</translation>
    </message>
    <message>
        <source>WAITING</source>
        <translation>WARTET</translation>
    </message>
    <message>
        <source>Waiting for a device</source>
        <translation>Warte auf ein Gerät</translation>
    </message>
    <message>
        <source>WRITING %1 %</source>
        <translation>SCHREIBT %1 %</translation>
    </message>
    <message>
        <source>Unplug the device.</source>
        <translation>Gerät abziehen.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>PROTECTED</source>
        <translation>GESCHÜTZT</translation>
    </message>
    <message>
        <source>UNPLUGGED</source>
        <translation>ABGEZOGEN</translation>
    </message>
    <message>
        <source>NO REPLY</source>
        <translation>KEINE ANTWORT</translation>
    </message>
    <message>
        <source>CANCELLED</source>
        <translation>ABGEBROCHEN</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>FEHLER</translation>
    </message>
    <message>
        <source>HELD</source>
        <translation>ZURÜCKGEHALTEN</translation>
    </message>
    <message>
        <source>Not written: it was on the line when the port was armed or its adapter came back. Unplug it, then connect the next</source>
        <translation>Nicht geschrieben: Es war schon verbunden, als der Port scharfgeschaltet wurde oder sein Adapter zurückkam. Abziehen, dann das nächste anschließen</translation>
    </message>
    <message>
        <source>CHECKING</source>
        <translation>PRÜFT</translation>
    </message>
    <message>
        <source>Armed: looking whether a device is on the line. Connect the next once it says WAITING</source>
        <translation>Scharfgeschaltet: prüft, ob ein Gerät an der Leitung ist. Das nächste anschließen, sobald WARTET erscheint</translation>
    </message>
    <message>
        <source>NOT WATCHED: the last device&apos;s result, kept since the line was disarmed. Set the device aside if it is still connected.</source>
        <translation>NICHT ÜBERWACHT: das Ergebnis des letzten Geräts, seit dem Entschärfen der Linie beibehalten. Legen Sie das Gerät beiseite, falls es noch angeschlossen ist.</translation>
    </message>
</context>
<context>
    <name>production::JobProblem</name>
    <message>
        <source>&apos;%1&apos; is not a folder: no configuration there</source>
        <translation>&apos;%1&apos; ist kein Ordner: dort ist keine Konfiguration</translation>
    </message>
    <message>
        <source>the configuration&apos;s folder &apos;%1&apos; cannot be read (%2)</source>
        <translation>der Ordner der Konfiguration &apos;%1&apos; kann nicht gelesen werden (%2)</translation>
    </message>
    <message>
        <source>the configuration&apos;s hardware (%1) is updated over Ethernet, not by serial port</source>
        <translation>die Hardware der Konfiguration (%1) wird über Ethernet aktualisiert, nicht über die serielle Schnittstelle</translation>
    </message>
    <message>
        <source>the configuration holds serial settings the device would not get as written (&apos;braxel-cli check&apos; lists them):</source>
        <translation>die Konfiguration enthält serielle Einstellungen, die das Gerät nicht so erhielte, wie sie geschrieben sind (&apos;braxel-cli check&apos; nennt sie):</translation>
    </message>
    <message>
        <source>the firmware file %1 does not exist (firmware files come from the maker, into MASTER)</source>
        <translation>die Firmware-Datei %1 existiert nicht (Firmware-Dateien kommen vom Hersteller, nach MASTER)</translation>
    </message>
    <message>
        <source>the firmware file %1 is empty (0 bytes): no device is written with it</source>
        <translation>die Firmware-Datei %1 ist leer (0 Bytes): damit wird kein Gerät geschrieben</translation>
    </message>
</context>
<context>
    <name>production::LineSetup</name>
    <message>
        <source>The production record cannot be kept, so nothing is written: %1</source>
        <translation>Das Produktionsprotokoll kann nicht geführt werden, daher wird nichts geschrieben: %1</translation>
    </message>
    <message>
        <source>No configuration in %1: make one with braxel.</source>
        <translation>Keine Konfiguration in %1: mit braxel eine anlegen.</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keines</translation>
    </message>
    <message>
        <source>Choose the configuration to write.</source>
        <translation>Wählen Sie die zu schreibende Konfiguration.</translation>
    </message>
    <message>
        <source>The configuration %1 of the last run no longer exists: choose one.</source>
        <translation>Die Konfiguration %1 des letzten Laufs existiert nicht mehr: bitte eine wählen.</translation>
    </message>
    <message>
        <source>1 record waits for the server: %1</source>
        <translation>1 Aufzeichnung wartet auf den Server: %1</translation>
    </message>
    <message>
        <source>%1 records wait for the server: %2</source>
        <translation>%1 Aufzeichnungen warten auf den Server: %2</translation>
    </message>
    <message>
        <source>Records are kept here until the server takes them: %1</source>
        <translation>Die Aufzeichnungen bleiben hier, bis der Server sie übernimmt: %1</translation>
    </message>
    <message>
        <source>Not encrypted: the records go to the server %1 in plain text (sslmode=require in BRAXEL_RECORDS refuses a server without TLS).</source>
        <translation>Nicht verschlüsselt: Das Protokoll geht im Klartext an den Server %1 (sslmode=require in BRAXEL_RECORDS lehnt einen Server ohne TLS ab).</translation>
    </message>
    <message>
        <source>Opening the production record...</source>
        <translation>Das Produktionsprotokoll wird geöffnet...</translation>
    </message>
    <message>
        <source>%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (%5 bytes, SHA-256 %6) | image SHA-256 %7</source>
        <translation>%1 | RS485-0 %2 | RS485-1 %3 | Firmware %4 (%5 Bytes, SHA-256 %6) | Abbild SHA-256 %7</translation>
    </message>
    <message>
        <source>no</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>The batch&apos;s files changed while armed and are as they were again. No new device is armed until the batch above is armed again.</source>
        <translation>Die Dateien des Auftrags wurden während des Scharfschaltens geändert und sind wieder wie zuvor. Kein neues Gerät wird scharfgeschaltet, bis der Auftrag oben erneut scharfgeschaltet wird.</translation>
    </message>
    <message>
        <source>Changed on disk while armed: %1. The writes in progress end with the armed batch; no new device is armed until the batch above is armed again.</source>
        <translation>Während des Scharfschaltens auf der Platte geändert: %1. Laufende Schreibvorgänge enden mit dem scharfgeschalteten Auftrag; kein neues Gerät wird scharfgeschaltet, bis der Auftrag oben erneut scharfgeschaltet wird.</translation>
    </message>
    <message>
        <source>Not armed: the configuration above cannot be written.</source>
        <translation>Nicht scharfgeschaltet: die Konfiguration oben kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Not armed: the batch&apos;s files changed on disk. The batch above has been prepared again from them; check it, then arm again.</source>
        <translation>Nicht scharfgeschaltet: die Dateien des Loses haben sich auf der Platte geändert. Das Los oben wurde neu aus ihnen vorbereitet; prüfen Sie es und schalten Sie erneut scharf.</translation>
    </message>
    <message>
        <source>Not armed: the production record cannot be kept, and no device is written without its record.</source>
        <translation>Nicht scharfgeschaltet: das Fertigungsprotokoll kann nicht geführt werden, und kein Gerät wird ohne seinen Eintrag geschrieben.</translation>
    </message>
    <message>
        <source>Not started: the line is armed or its writes still run.</source>
        <translation>Nicht gestartet: die Linie ist scharfgeschaltet oder ihre Schreibvorgänge laufen noch.</translation>
    </message>
</context>
</TS>
