<?xml version="1.0" encoding="UTF-8"?>
<!-- The quality certificate of a scanner that passed the final quality
     check: model, serial number, the accuracy it is certified for, the date
     and the operator, read from the report's root values. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>
  <xsl:template name="value">
    <xsl:param name="key"/>
    <xsl:value-of select="/Container/Value[@name=$key]"/>
  </xsl:template>
  <xsl:template match="/">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Quality certificate</title>
        <link rel="stylesheet" type="text/css" href="htmlfiles/Certificate.css"/>
      </head>
      <body>
        <h1>Quality certificate</h1>
        <p class="model"><xsl:call-template name="value"><xsl:with-param name="key" select="'Model'"/></xsl:call-template></p>
        <table>
          <tr><th>Serial number</th><td><xsl:call-template name="value"><xsl:with-param name="key" select="'Sensor'"/></xsl:call-template></td></tr>
          <tr><th>Maximum distance error (mm)</th><td><xsl:call-template name="value"><xsl:with-param name="key" select="'MaxAccuracy-mm'"/></xsl:call-template></td></tr>
          <tr><th>Date</th><td><xsl:call-template name="value"><xsl:with-param name="key" select="'Date'"/></xsl:call-template></td></tr>
          <tr><th>Tested by</th><td><xsl:call-template name="value"><xsl:with-param name="key" select="'Username'"/></xsl:call-template></td></tr>
        </table>
        <p>This scanner passed the final quality check.</p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
