<?xml version="1.0" encoding="UTF-8"?>
<!-- A calibration report as plain HTML: the report's own values in one table,
     then one section per sub-container with a table of its values. Reads the
     report XML form of src/Base/ReportXml.h. Report kinds import this sheet
     and set the title and the style sheet link. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:variable name="report-title" select="'Calibration report'"/>
  <xsl:variable name="report-css" select="'htmlfiles/report.css'"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title><xsl:value-of select="$report-title"/></title>
        <link rel="stylesheet" type="text/css" href="{$report-css}"/>
      </head>
      <body>
        <h1><xsl:value-of select="$report-title"/></h1>
        <xsl:apply-templates select="Container"/>
      </body>
    </html>
  </xsl:template>

  <!-- The report itself: its outcome first, then every value. -->
  <xsl:template match="/Container">
    <xsl:variable name="success" select="Value[@name='Success']"/>
    <xsl:if test="$success">
      <p class="outcome">
        <xsl:attribute name="class">
          <xsl:choose>
            <xsl:when test="$success = 'true'">outcome passed</xsl:when>
            <xsl:otherwise>outcome failed</xsl:otherwise>
          </xsl:choose>
        </xsl:attribute>
        <xsl:choose>
          <xsl:when test="$success = 'true'">Passed</xsl:when>
          <xsl:otherwise>Failed: <xsl:value-of select="Value[@name='Error']"/></xsl:otherwise>
        </xsl:choose>
      </p>
    </xsl:if>
    <xsl:call-template name="values"/>
    <xsl:apply-templates select="Container"/>
  </xsl:template>

  <!-- A sub-container: a heading by its depth and its values. -->
  <xsl:template match="Container">
    <div class="section">
      <xsl:choose>
        <xsl:when test="count(ancestor::Container) = 1"><h2><xsl:value-of select="@name"/></h2></xsl:when>
        <xsl:otherwise><h3><xsl:value-of select="@name"/></h3></xsl:otherwise>
      </xsl:choose>
      <xsl:call-template name="values"/>
      <xsl:apply-templates select="Container"/>
    </div>
  </xsl:template>

  <xsl:template name="values">
    <xsl:if test="Value">
      <table class="values">
        <tr><th>Value</th><th>Result</th></tr>
        <xsl:for-each select="Value">
          <tr>
            <td class="key"><xsl:value-of select="@name"/></td>
            <td>
              <xsl:attribute name="class">
                <xsl:choose>
                  <xsl:when test="@type = 'double' or @type = 'int' or @type = 'unsigned int' or @type = 'int64' or @type = 'uint64'">number</xsl:when>
                  <xsl:otherwise>text</xsl:otherwise>
                </xsl:choose>
              </xsl:attribute>
              <xsl:value-of select="."/>
            </td>
          </tr>
        </xsl:for-each>
      </table>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
