#!/bin/sh
# Gives the print tests real printers: starts the local print service (this machine only) with two
# queues, and folders under /var/spool/kevo-pdf/ where their output lands.
#   kevo-pdf        the default printer; keeps the PDF it is sent, as /var/spool/kevo-pdf/kevo-pdf/job.pdf.
#                   The tests read its text back, and any trip through PostScript and Ghostscript
#                   turns the text of CJK fonts into glyphs that can no longer be read.
#   kevo-pdf-named  a cups-pdf queue: the whole driver chain (PostScript, Ghostscript), one PDF a job.
# Safe to run again. If the service cannot run here, it says so and the run goes on: the print tests
# then print to PDF files instead.
set -u

SPOOL=/var/spool/kevo-pdf
PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
FILES_CONF=/etc/cups/cups-files.conf

skip() {
    echo "05-cups: $1; the print tests will print to PDF files instead" >&2
    exit 0
}

running() { lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; }

command -v cupsd >/dev/null 2>&1 || skip "cupsd is not installed"
command -v lpadmin >/dev/null 2>&1 || skip "lpadmin is not installed"
[ -x /usr/lib/cups/backend/cups-pdf ] || skip "the cups-pdf backend is not installed"
[ -r "$PPD" ] || skip "$PPD is missing"
[ "$(id -u)" -eq 0 ] || skip "configuring the print service needs root"

# Keep the service to this machine: no sharing, no printers picked up from the network. Allow
# file: devices, which the kevo-pdf queue writes through.
restart=no
if [ -w /etc/cups/cupsd.conf ] && grep -q -e '^Browsing Yes' -e '^Listen .*[^t]:631$' \
    /etc/cups/cupsd.conf; then
    sed -i -e 's/^Browsing .*/Browsing No/' -e 's/^Listen .*:631$/Listen localhost:631/' \
        /etc/cups/cupsd.conf
    restart=yes
fi
if [ -w "$FILES_CONF" ] && ! grep -q '^FileDevice Yes' "$FILES_CONF"; then
    echo 'FileDevice Yes' >>"$FILES_CONF"
    restart=yes
fi
if running && [ "$restart" = yes ] && [ -r /run/cups/cupsd.pid ]; then
    kill "$(cat /run/cups/cupsd.pid)" 2>/dev/null
    i=0
    while running && [ "$i" -lt 50 ]; do
        i=$((i + 1))
        sleep 0.2
    done
fi
if ! running; then
    mkdir -p /run/cups
    cupsd >/dev/null 2>&1 || skip "cupsd did not start"
    i=0
    until running; do
        i=$((i + 1))
        [ "$i" -le 50 ] || skip "cupsd did not answer"
        sleep 0.2
    done
fi

# The kevo-pdf queue takes PDF and passes it on as a PDF (page handling only, no PostScript).
QPPD=$(mktemp)
trap 'rm -f "$QPPD"' EXIT
sed -e 's|^\*% cupsFilter:.*|*cupsFilter: "application/pdf 0 pdftopdf"|' \
    -e 's|^\*NickName:.*|*NickName: "PDF kept as sent"|' "$PPD" >"$QPPD"
grep -q '^\*cupsFilter: "application/pdf' "$QPPD" || skip "$PPD has an unexpected form"

for q in kevo-pdf kevo-pdf-named; do
    mkdir -p "$SPOOL/$q"
    chmod 0777 "$SPOOL/$q"
done
lpadmin -p kevo-pdf -E -v "file://$SPOOL/kevo-pdf/job.pdf" -P "$QPPD" \
    -o printer-is-shared=false 2>/dev/null || skip "could not add the queue kevo-pdf"

# The backend reads cups-pdf-<name>.conf for the queue whose device is cups-pdf:/<name>.
cat >/etc/cups/cups-pdf-kevo-pdf-named.conf <<EOF
Out $SPOOL/kevo-pdf-named
AnonDirName $SPOOL/kevo-pdf-named
Grp lp
EOF
lpadmin -p kevo-pdf-named -E -v "cups-pdf:/kevo-pdf-named" -P "$PPD" \
    -o printer-is-shared=false 2>/dev/null || skip "could not add the queue kevo-pdf-named"

for q in kevo-pdf kevo-pdf-named; do
    cupsenable "$q" 2>/dev/null || true
    cupsaccept "$q" 2>/dev/null || true
done
lpadmin -d kevo-pdf || skip "could not make kevo-pdf the default printer"

lpstat -d -v >&2
