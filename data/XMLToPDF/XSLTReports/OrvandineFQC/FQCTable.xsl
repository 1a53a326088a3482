<?xml version="1.0" encoding="UTF-8"?>
<!-- The table of many quality-check runs: the title block (the scanner's
     serial when every run is of one scanner) with the verdict of all runs,
     the figures against their limits, then one row per run. Reads the XML
     that src/Production/QualityReportTableDocument.cpp writes. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:import href="QualityCheck.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:template match="/">
    <html>
      <xsl:call-template name="report-head">
        <xsl:with-param name="title" select="lbl:text('IDS_FQC_TABLE_TITLE')"/>
        <xsl:with-param name="kind-css" select="'htmlfiles/FQC.css'"/>
      </xsl:call-template>
      <body>
        <xsl:apply-templates select="Container"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="/Container">
    <xsl:variable name="runs" select="Container"/>
    <xsl:call-template name="title-block">
      <xsl:with-param name="title" select="lbl:text('IDS_FQC_TABLE_TITLE')"/>
      <xsl:with-param name="serial">
        <xsl:choose>
          <xsl:when test="normalize-space(Value[@name='Sensor']) != ''"><xsl:value-of select="Value[@name='Sensor']"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="concat(Value[@name='Scanners'], ' ', lbl:text('IDS_FQC_TABLE_SCANNERS'))"/></xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
      <xsl:with-param name="date" select="Value[@name='Date']"/>
      <xsl:with-param name="operator" select="Value[@name='Username']"/>
      <xsl:with-param name="version" select="Value[@name='QuarnVersion']"/>
      <xsl:with-param name="verdict">
        <xsl:choose>
          <xsl:when test="not($runs)">incomplete</xsl:when>
          <xsl:when test="$passed">passed</xsl:when>
          <xsl:otherwise>failed</xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
      <xsl:with-param name="verdict-detail">
        <xsl:choose>
          <xsl:when test="not($runs)"><xsl:value-of select="lbl:text('IDS_FQC_TABLE_NO_RUNS')"/></xsl:when>
          <xsl:when test="not($passed)">
            <xsl:value-of select="concat(count($runs[Value[@name='Success'] != 'true']), ' / ', count($runs), ' ', lbl:text('IDS_FQC_TABLE_FAILED_RUNS'))"/>
          </xsl:when>
        </xsl:choose>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:call-template name="summary-table">
      <xsl:with-param name="rows">
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_FQC_TABLE_RUNS_PASSED')"/>
          <xsl:with-param name="value" select="Value[@name='RunsPassed']"/>
          <xsl:with-param name="pattern" select="'0'"/>
          <xsl:with-param name="limit" select="Value[@name='Runs']"/>
          <xsl:with-param name="limit-kind" select="'min'"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_FQC_TABLE_LARGEST_DISTANCE')"/>
          <xsl:with-param name="value" select="Value[@name='LargestDistanceError-mm']"/>
          <xsl:with-param name="unit" select="'mm'"/>
          <xsl:with-param name="limit" select="Value[@name='MaxDistError-mm']"/>
          <xsl:with-param name="limit-kind" select="'max'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_FQC_NOT_MEASURED')"/>
        </xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_FQC_TABLE_LARGEST_RMS')"/>
          <xsl:with-param name="value" select="Value[@name='LargestPlaneRMS-mm']"/>
          <xsl:with-param name="unit" select="'mm'"/>
          <xsl:with-param name="limit" select="Value[@name='PlaneRMSMax-mm']"/>
          <xsl:with-param name="limit-kind" select="'max'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_FQC_NO_WALL')"/>
        </xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>
    <h2><xsl:value-of select="lbl:text('IDS_FQC_TABLE_RUNS')"/></h2>
    <xsl:choose>
      <xsl:when test="not($runs)"><p class="note"><xsl:value-of select="lbl:text('IDS_FQC_TABLE_NO_RUNS')"/></p></xsl:when>
      <xsl:otherwise>
        <table class="grid compact">
          <tr>
            <th><xsl:value-of select="lbl:text('IDS_FQC_TABLE_RUN')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_REPORT_SERIAL')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_REPORT_DATE')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_FQC_RECORDING_DATE')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_REPORT_VERDICT')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_FQC_LARGEST_DISTANCE')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_FQC_PLANE_RMS')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_FQC_FRAME_COUNT')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_FQC_TABLE_SEQUENCE_RMS')"/></th>
            <th><xsl:value-of select="lbl:text('IDS_FQC_REPORT_FILE')"/></th>
          </tr>
          <xsl:for-each select="$runs">
            <tr>
              <td class="num"><xsl:value-of select="Value[@name='Index']"/></td>
              <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="Value[@name='Sensor']"/></xsl:call-template></td>
              <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="Value[@name='Date']"/></xsl:call-template></td>
              <td><xsl:call-template name="value-or-missing"><xsl:with-param name="value" select="Value[@name='Recording-Date']"/></xsl:call-template></td>
              <td>
                <xsl:call-template name="qc-result"><xsl:with-param name="v" select="Value[@name='Success']"/></xsl:call-template>
                <xsl:if test="Value[@name='Success'] != 'true' and normalize-space(Value[@name='Error']) != ''">
                  <br/><span class="note"><xsl:value-of select="Value[@name='Error']"/></span>
                </xsl:if>
              </td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='LargestDistanceError-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='LargestPlaneRMS-mm']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-count"><xsl:with-param name="v" select="Value[@name='Frames']"/></xsl:call-template></td>
              <td class="num"><xsl:call-template name="qc-mm"><xsl:with-param name="v" select="Value[@name='OptimizeScans-RMS-mm']"/></xsl:call-template></td>
              <td><xsl:value-of select="Value[@name='File']"/></td>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
