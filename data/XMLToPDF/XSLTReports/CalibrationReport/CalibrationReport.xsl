<?xml version="1.0" encoding="UTF-8"?>
<!-- A report of the report service in the common layout: the title block
     from the report's own values (scanner, date, operator, program version,
     "Success" and "Error"), then each value and section in tables. Report
     kinds without a sheet of their own import this one and set the title
     and their style sheet link. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:include href="../Common/ReportCommon.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:variable name="report-title" select="'Calibration report'"/>
  <xsl:variable name="report-css" select="'htmlfiles/report.css'"/>

  <xsl:template match="/">
    <html>
      <xsl:call-template name="report-head">
        <xsl:with-param name="title" select="$report-title"/>
        <xsl:with-param name="kind-css" select="$report-css"/>
      </xsl:call-template>
      <body><xsl:apply-templates select="Container"/></body>
    </html>
  </xsl:template>

  <!-- 'passed', 'failed', or 'incomplete' for a report without an outcome. -->
  <xsl:template name="service-verdict">
    <xsl:variable name="success" select="/Container/Value[@name='Success']"/>
    <xsl:choose>
      <xsl:when test="$success = 'true'">passed</xsl:when>
      <xsl:when test="$success = 'false'">failed</xsl:when>
      <xsl:otherwise>incomplete</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="service-title-block">
    <xsl:param name="title" select="$report-title"/>
    <xsl:variable name="verdict"><xsl:call-template name="service-verdict"/></xsl:variable>
    <xsl:variable name="error" select="/Container/Value[@name='Error']"/>
    <xsl:call-template name="title-block">
      <xsl:with-param name="title" select="$title"/>
      <xsl:with-param name="serial" select="(/Container/Value[@name='Sensor'] | /Container/Value[@name='DeviceIdentification'])[1]"/>
      <xsl:with-param name="date" select="(/Container/Value[@name='Date'] | /Container/Value[@name='DateOfCalibration'])[1]"/>
      <xsl:with-param name="operator" select="(/Container/Value[@name='Operator'] | /Container/Value[@name='CalibrationOperator'] | /Container/Value[@name='Username'])[1]"/>
      <xsl:with-param name="version" select="(/Container/Value[@name='QuarnVersion'] | /Container/Value[@name='QUARNVersion'])[1]"/>
      <xsl:with-param name="verdict" select="$verdict"/>
      <xsl:with-param name="verdict-detail">
        <xsl:if test="$verdict != 'passed' and $error != '' and $error != 'None'"><xsl:value-of select="$error"/></xsl:if>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="/Container">
    <xsl:call-template name="service-title-block"/>
    <h2><xsl:value-of select="lbl:text('IDS_REPORT_DETAILS')"/></h2>
    <xsl:call-template name="values-table"/>
    <xsl:apply-templates select="Container[@name != 'ReportPictures']"/>
  </xsl:template>

  <!-- A section: its values, then its own sections. -->
  <xsl:template match="Container">
    <div class="section">
      <xsl:choose>
        <xsl:when test="count(ancestor::Container) = 1"><h2><xsl:value-of select="@name"/></h2></xsl:when>
        <xsl:otherwise><h3><xsl:value-of select="@name"/></h3></xsl:otherwise>
      </xsl:choose>
      <xsl:call-template name="values-table"/>
      <xsl:apply-templates select="Container"/>
    </div>
  </xsl:template>
</xsl:stylesheet>
