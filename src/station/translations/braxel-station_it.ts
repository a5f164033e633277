<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>RecordTab</name>
    <message>
        <source>All ports</source>
        <translation>Tutte le porte</translation>
    </message>
    <message>
        <source>All labels</source>
        <translation>Tutte le etichette</translation>
    </message>
    <message>
        <source>All configurations</source>
        <translation>Tutte le configurazioni</translation>
    </message>
    <message>
        <source>All outcomes</source>
        <translation>Tutti gli esiti</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Not OK</source>
        <translation>Non OK</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Dal:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>Al:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Porta:</translation>
    </message>
    <message>
        <source>Outcome:</source>
        <translation>Esito:</translation>
    </message>
    <message>
        <source>Label:</source>
        <translation>Etichetta:</translation>
    </message>
    <message>
        <source>Configuration:</source>
        <translation>Configurazione:</translation>
    </message>
    <message>
        <source>Export CSV...</source>
        <translation>Esporta CSV...</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Ora</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Esito</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configurazione</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Etichetta</translation>
    </message>
    <message>
        <source>Seconds</source>
        <translation>Secondi</translation>
    </message>
    <message>
        <source>Retried</source>
        <translation>Ripetuti</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Motivo</translation>
    </message>
    <message>
        <source>&lt; Newer</source>
        <translation>&lt; Più recenti</translation>
    </message>
    <message>
        <source>Older &gt;</source>
        <translation>Più vecchi &gt;</translation>
    </message>
    <message>
        <source>Reading the record...</source>
        <translation>Lettura del registro...</translation>
    </message>
    <message>
        <source>The record cannot be read: %1</source>
        <translation>Il registro non può essere letto: %1</translation>
    </message>
    <message>
        <source>No record matches the filters.</source>
        <translation>Nessun record corrisponde ai filtri.</translation>
    </message>
    <message>
        <source>Rows %1-%2 of %3</source>
        <translation>Righe %1-%2 di %3</translation>
    </message>
    <message>
        <source>%1 OK, %2 not OK</source>
        <translation>%1 OK, %2 non OK</translation>
    </message>
    <message>
        <source>%1 in progress</source>
        <translation>%1 in corso</translation>
    </message>
    <message>
        <source>Devices per hour</source>
        <translation>Dispositivi per ora</translation>
    </message>
    <message>
        <source>Devices per day</source>
        <translation>Dispositivi per giorno</translation>
    </message>
    <message>
        <source>Devices per week (from Monday)</source>
        <translation>Dispositivi per settimana (da lunedì)</translation>
    </message>
    <message>
        <source>Devices per month</source>
        <translation>Dispositivi per mese</translation>
    </message>
    <message>
        <source>Devices per %1 hours</source>
        <translation>Dispositivi ogni %1 ore</translation>
    </message>
    <message>
        <source>From %1 is after To %2: no day lies between them. Set From on or before To.</source>
        <translation>«Dal» %1 viene dopo «Al» %2: tra i due non c&apos;è alcun giorno. Impostare «Dal» uguale o precedente ad «Al».</translation>
    </message>
    <message>
        <source>Failures by outcome (%1)</source>
        <translation>Guasti per esito (%1)</translation>
    </message>
    <message>
        <source>No failures</source>
        <translation>Nessun guasto</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>Esporta CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>File CSV (*.csv)</translation>
    </message>
    <message>
        <source>The CSV cannot be written: %1</source>
        <translation>Il CSV non può essere scritto: %1</translation>
    </message>
    <message>
        <source>Exported to %1</source>
        <translation>Esportato in %1</translation>
    </message>
    <message>
        <source>the shared server %1</source>
        <translation>il server condiviso %1</translation>
    </message>
    <message>
        <source>this station&apos;s journal %1</source>
        <translation>il registro di questa stazione %1</translation>
    </message>
    <message>
        <source>The server %1 answered, but %2; this station&apos;s journal is shown.</source>
        <translation>Il server %1 ha risposto, ma %2; viene mostrato il registro di questa stazione.</translation>
    </message>
    <message>
        <source>Asked again every 30 s.</source>
        <translation>Interrogato di nuovo ogni 30 s.</translation>
    </message>
    <message>
        <source>The server %1 cannot be reached (%2); this station&apos;s journal is shown.</source>
        <translation>Il server %1 non è raggiungibile (%2); viene mostrato il registro di questa stazione.</translation>
    </message>
    <message>
        <source>Last reached at %1; asked again every 30 s.</source>
        <translation>Raggiunto l&apos;ultima volta alle %1; interrogato di nuovo ogni 30 s.</translation>
    </message>
    <message>
        <source>Not reached since the tab opened; asked again every 30 s.</source>
        <translation>Non raggiunto dall&apos;apertura della scheda; interrogato di nuovo ogni 30 s.</translation>
    </message>
</context>
<context>
    <name>ServiceTab</name>
    <message>
        <source>Port:</source>
        <translation>Porta:</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aggiorna</translation>
    </message>
    <message>
        <source>Compare with:</source>
        <translation>Confronta con:</translation>
    </message>
    <message>
        <source>Name the firmware files of MASTER it holds</source>
        <translation>Indica i file firmware di MASTER che contiene</translation>
    </message>
    <message>
        <source>Read device</source>
        <translation>Leggi dispositivo</translation>
    </message>
    <message>
        <source>Save as configuration...</source>
        <translation>Salva come configurazione...</translation>
    </message>
    <message>
        <source>Choose the device&apos;s port and press Read device. Only read frames go to the device.</source>
        <translation>Scegliere la porta del dispositivo e premere Leggi dispositivo. Al dispositivo vanno solo frame di lettura.</translation>
    </message>
    <message>
        <source>(no comparison)</source>
        <translation>(nessun confronto)</translation>
    </message>
    <message>
        <source>Choose or type the device&apos;s port first.</source>
        <translation>Scegliere o digitare prima la porta del dispositivo.</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>Lettura di %1...</translation>
    </message>
    <message>
        <source>the reading was stopped</source>
        <translation>la lettura è stata fermata</translation>
    </message>
    <message>
        <source>Nothing read: %1</source>
        <translation>Nulla letto: %1</translation>
    </message>
    <message>
        <source>%1 cannot be compared: %2</source>
        <translation>%1 non può essere confrontata: %2</translation>
    </message>
    <message>
        <source>Read: the device holds other settings than %1.</source>
        <translation>Letto: il dispositivo contiene impostazioni diverse da %1.</translation>
    </message>
    <message>
        <source>Read.</source>
        <translation>Letto.</translation>
    </message>
    <message>
        <source>Nothing to save: %1.</source>
        <translation>Nulla da salvare: %1.</translation>
    </message>
    <message>
        <source>no device has been read</source>
        <translation>nessun dispositivo è stato letto</translation>
    </message>
    <message>
        <source>Saved as configuration %1 (%2).</source>
        <translation>Salvato come configurazione %1 (%2).</translation>
    </message>
    <message>
        <source>Save as configuration</source>
        <translation>Salva come configurazione</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Hardware type:</source>
        <translation>Tipo di hardware:</translation>
    </message>
    <message>
        <source>%1 is held by the Line tab: stop it there, then read it here.</source>
        <translation>%1 è tenuta dalla scheda Linea: fermarla lì, poi leggerla qui.</translation>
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
        <translation>Configurazione:</translation>
    </message>
    <message>
        <source>Batch label:</source>
        <translation>Etichetta del lotto:</translation>
    </message>
    <message>
        <source>scan or type, then Enter</source>
        <translation>scansionare o digitare, poi Invio</translation>
    </message>
    <message>
        <source>Ports...</source>
        <translation>Porte...</translation>
    </message>
    <message>
        <source>Plug-and-write</source>
        <translation>Collega e scrivi</translation>
    </message>
    <message>
        <source>Start all</source>
        <translation>Avvia tutte</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <source>Reset counters</source>
        <translation>Azzera contatori</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Porte</translation>
    </message>
    <message>
        <source>Up to %1 ports; a port is remembered by its stable name.</source>
        <translation>Fino a %1 porte; una porta è ricordata con il suo nome stabile.</translation>
    </message>
    <message>
        <source>or type a device path and press Enter</source>
        <translation>oppure digitare il percorso di un dispositivo e premere Invio</translation>
    </message>
    <message>
        <source>A device is being written: the ports change once it ends.</source>
        <translation>Si sta scrivendo un dispositivo: le porte cambiano quando finisce.</translation>
    </message>
    <message>
        <source>A device is being written. Stop it (its record says Cancelled) and close?</source>
        <translation>Si sta scrivendo un dispositivo. Fermarlo (il suo record dirà Cancelled) e chiudere?</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linea</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Assistenza</translation>
    </message>
    <message>
        <source>%1 devices are being written. Stop them (their records say Cancelled) and close?</source>
        <translation>%1 dispositivi sono in scrittura. Fermarli (le loro registrazioni diranno Cancelled) e chiudere?</translation>
    </message>
    <message>
        <source>A device is being written. Stop it (its record says Cancelled)?</source>
        <translation>Un dispositivo è in scrittura. Fermarlo (la sua registrazione dirà Cancelled)?</translation>
    </message>
    <message>
        <source>%1 devices are being written. Stop them (their records say Cancelled)?</source>
        <translation>%1 dispositivi sono in scrittura. Fermarli (le loro registrazioni diranno Cancelled)?</translation>
    </message>
    <message>
        <source>OK %1    failed %2    yield %3    cancelled or unplugged %4    no device %5</source>
        <translation>OK %1    guasti %2    resa %3    annullati o scollegati %4    nessun dispositivo %5</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Scanned &quot;%1&quot;: the batch label cannot change while a port is armed or writing. Stop first, then scan again.</source>
        <translation>Scansionato &quot;%1&quot;: l&apos;etichetta del lotto non può cambiare mentre una porta è armata o in scrittura. Prima Stop, poi scansionare di nuovo.</translation>
    </message>
</context>
<context>
    <name>TileTexts</name>
    <message>
        <source>NOT ARMED</source>
        <translation>NON ATTIVA</translation>
    </message>
    <message>
        <source>NO SUCH PORT</source>
        <translation>PORTA INESISTENTE</translation>
    </message>
    <message>
        <source>No such port: is the name right, and the adapter plugged in?</source>
        <translation>La porta non esiste: il nome è giusto, l&apos;adattatore è collegato?</translation>
    </message>
    <message>
        <source>ADAPTER GONE</source>
        <translation>ADATTATORE ASSENTE</translation>
    </message>
    <message>
        <source>The adapter was pulled: waiting for it to return</source>
        <translation>L&apos;adattatore è stato tolto: in attesa che ritorni</translation>
    </message>
    <message>
        <source>PORT ERROR</source>
        <translation>ERRORE PORTA</translation>
    </message>
    <message>
        <source>WAITING</source>
        <translation>IN ATTESA</translation>
    </message>
    <message>
        <source>Waiting for a device</source>
        <translation>In attesa di un dispositivo</translation>
    </message>
    <message>
        <source>WRITING %1 %</source>
        <translation>SCRITTURA %1 %</translation>
    </message>
    <message>
        <source>Unplug the device.</source>
        <translation>Scollegare il dispositivo.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>PROTECTED</source>
        <translation>PROTETTO</translation>
    </message>
    <message>
        <source>UNPLUGGED</source>
        <translation>SCOLLEGATO</translation>
    </message>
    <message>
        <source>NO REPLY</source>
        <translation>NESSUNA RISPOSTA</translation>
    </message>
    <message>
        <source>CANCELLED</source>
        <translation>ANNULLATO</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>FALLITO</translation>
    </message>
    <message>
        <source>HELD</source>
        <translation>TRATTENUTO</translation>
    </message>
    <message>
        <source>Not written: it was on the line when the port was armed or its adapter came back. Unplug it, then connect the next</source>
        <translation>Non scritto: era già collegato quando la porta è stata armata o il suo adattatore è tornato. Scollegarlo, poi collegare il successivo</translation>
    </message>
    <message>
        <source>CHECKING</source>
        <translation>VERIFICA</translation>
    </message>
    <message>
        <source>Armed: looking whether a device is on the line. Connect the next once it says WAITING</source>
        <translation>Armata: verifica se un dispositivo è sulla linea. Collegate il prossimo quando appare IN ATTESA</translation>
    </message>
    <message>
        <source>NOT WATCHED: the last device&apos;s result, kept since the line was disarmed. Set the device aside if it is still connected.</source>
        <translation>NON SORVEGLIATA: il risultato dell'ultimo dispositivo, conservato da quando la linea è stata disarmata. Mettete da parte il dispositivo se è ancora collegato.</translation>
    </message>
</context>
<context>
    <name>production::JobProblem</name>
    <message>
        <source>&apos;%1&apos; is not a folder: no configuration there</source>
        <translation>&apos;%1&apos; non è una cartella: nessuna configurazione lì</translation>
    </message>
    <message>
        <source>the configuration&apos;s folder &apos;%1&apos; cannot be read (%2)</source>
        <translation>la cartella della configurazione &apos;%1&apos; non può essere letta (%2)</translation>
    </message>
    <message>
        <source>the configuration&apos;s hardware (%1) is updated over Ethernet, not by serial port</source>
        <translation>l&apos;hardware della configurazione (%1) si aggiorna via Ethernet, non dalla porta seriale</translation>
    </message>
    <message>
        <source>the configuration holds serial settings the device would not get as written (&apos;braxel-cli check&apos; lists them):</source>
        <translation>la configurazione contiene impostazioni seriali che il dispositivo non riceverebbe come scritte (&apos;braxel-cli check&apos; le elenca):</translation>
    </message>
    <message>
        <source>the firmware file %1 does not exist (firmware files come from the maker, into MASTER)</source>
        <translation>il file firmware %1 non esiste (i file firmware vengono dal produttore, in MASTER)</translation>
    </message>
    <message>
        <source>the firmware file %1 is empty (0 bytes): no device is written with it</source>
        <translation>il file firmware %1 è vuoto (0 byte): nessun dispositivo viene scritto con esso</translation>
    </message>
</context>
<context>
    <name>production::LineSetup</name>
    <message>
        <source>The production record cannot be kept, so nothing is written: %1</source>
        <translation>Il registro di produzione non può essere tenuto, quindi non si scrive nulla: %1</translation>
    </message>
    <message>
        <source>No configuration in %1: make one with braxel.</source>
        <translation>Nessuna configurazione in %1: crearne una con braxel.</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>mancante</translation>
    </message>
    <message>
        <source>none</source>
        <translation>nessuna</translation>
    </message>
    <message>
        <source>Choose the configuration to write.</source>
        <translation>Scegliere la configurazione da scrivere.</translation>
    </message>
    <message>
        <source>The configuration %1 of the last run no longer exists: choose one.</source>
        <translation>La configurazione %1 dell&apos;ultima sessione non esiste più: sceglierne una.</translation>
    </message>
    <message>
        <source>1 record waits for the server: %1</source>
        <translation>1 registrazione attende il server: %1</translation>
    </message>
    <message>
        <source>%1 records wait for the server: %2</source>
        <translation>%1 registrazioni attendono il server: %2</translation>
    </message>
    <message>
        <source>Records are kept here until the server takes them: %1</source>
        <translation>Le registrazioni restano qui finché il server non le riceve: %1</translation>
    </message>
    <message>
        <source>Not encrypted: the records go to the server %1 in plain text (sslmode=require in BRAXEL_RECORDS refuses a server without TLS).</source>
        <translation>Non cifrato: il registro va al server %1 in chiaro (sslmode=require in BRAXEL_RECORDS rifiuta un server senza TLS).</translation>
    </message>
    <message>
        <source>Opening the production record...</source>
        <translation>Apertura del registro di produzione...</translation>
    </message>
    <message>
        <source>%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (%5 bytes, SHA-256 %6) | image SHA-256 %7</source>
        <translation>%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (%5 byte, SHA-256 %6) | immagine SHA-256 %7</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nessun</translation>
    </message>
    <message>
        <source>The batch&apos;s files changed while armed and are as they were again. No new device is armed until the batch above is armed again.</source>
        <translation>I file del lotto sono cambiati mentre era armato e ora sono di nuovo come prima. Nessun nuovo dispositivo viene armato finché il lotto qui sopra non viene armato di nuovo.</translation>
    </message>
    <message>
        <source>Changed on disk while armed: %1. The writes in progress end with the armed batch; no new device is armed until the batch above is armed again.</source>
        <translation>Modificato sul disco mentre era armato: %1. Le scritture in corso terminano con il lotto armato; nessun nuovo dispositivo viene armato finché il lotto qui sopra non viene armato di nuovo.</translation>
    </message>
    <message>
        <source>Not armed: the configuration above cannot be written.</source>
        <translation>Non armata: la configurazione sopra non può essere scritta.</translation>
    </message>
    <message>
        <source>Not armed: the batch&apos;s files changed on disk. The batch above has been prepared again from them; check it, then arm again.</source>
        <translation>Non armata: i file del lotto sono cambiati sul disco. Il lotto sopra è stato preparato di nuovo da essi; controllatelo, poi armate di nuovo.</translation>
    </message>
    <message>
        <source>Not armed: the production record cannot be kept, and no device is written without its record.</source>
        <translation>Non armata: il registro di produzione non può essere tenuto, e nessun dispositivo viene scritto senza la sua registrazione.</translation>
    </message>
    <message>
        <source>Not started: the line is armed or its writes still run.</source>
        <translation>Non avviata: la linea è armata o le sue scritture sono ancora in corso.</translation>
    </message>
</context>
</TS>
