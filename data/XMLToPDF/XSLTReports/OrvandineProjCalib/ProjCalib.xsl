<?xml version="1.0" encoding="UTF-8"?>
<!-- The projector pattern calibration report: the outcome, a summary of the
     scanner, the date and the beams the run measured against the minimum it
     needed and the pattern's beams, then every value as in the calibration
     report layout. Styles from htmlfiles/ProjCalib.css. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="../CalibrationReport/CalibrationReport.xsl"/>
  <xsl:variable name="report-title" select="'Projector pattern calibration report'"/>
  <xsl:variable name="report-css" select="'htmlfiles/ProjCalib.css'"/>

  <xsl:template name="row">
    <xsl:param name="label"/>
    <xsl:param name="key"/>
    <xsl:param name="class" select="'text'"/>
    <xsl:variable name="value" select="/Container/Value[@name=$key]"/>
    <xsl:if test="$value">
      <tr><td class="key"><xsl:value-of select="$label"/></td><td class="{$class}"><xsl:value-of select="$value"/></td></tr>
    </xsl:if>
  </xsl:template>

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

  <!-- The report: outcome, summary, the beams against the minimum, then every value. -->
  <xsl:template match="/Container">
    <xsl:variable name="success" select="Value[@name='Success']"/>
    <xsl:variable name="points" select="Value[@name='OverallPointsCalibrated']"/>
    <xsl:variable name="needed" select="Value[@name='MinOverallPointsNeeded']"/>
    <xsl:variable name="beams" select="Value[@name='MaxNumberOfPoints']"/>
    <p>
      <xsl:attribute name="class">
        <xsl:choose>
          <xsl:when test="$success = 'true'">outcome passed</xsl:when>
          <xsl:otherwise>outcome failed</xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:choose>
        <xsl:when test="$success = 'true'">Calibration finished</xsl:when>
        <xsl:otherwise>Calibration not finished: <xsl:value-of select="Value[@name='Error']"/></xsl:otherwise>
      </xsl:choose>
    </p>
    <table class="summary">
      <xsl:call-template name="row">
        <xsl:with-param name="label" select="'Scanner'"/><xsl:with-param name="key" select="'Sensor'"/>
      </xsl:call-template>
      <xsl:call-template name="row">
        <xsl:with-param name="label" select="'Date'"/><xsl:with-param name="key" select="'Date'"/>
      </xsl:call-template>
      <xsl:call-template name="row">
        <xsl:with-param name="label" select="'Program version'"/><xsl:with-param name="key" select="'QuarnVersion'"/>
      </xsl:call-template>
      <xsl:call-template name="row">
        <xsl:with-param name="label" select="'Beams calibrated'"/><xsl:with-param name="key" select="'OverallPointsCalibrated'"/>
        <xsl:with-param name="class" select="'number'"/>
      </xsl:call-template>
      <xsl:call-template name="row">
        <xsl:with-param name="label" select="'Beams needed at least'"/><xsl:with-param name="key" select="'MinOverallPointsNeeded'"/>
        <xsl:with-param name="class" select="'number'"/>
      </xsl:call-template>
      <xsl:call-template name="row">
        <xsl:with-param name="label" select="'Beams of the pattern'"/><xsl:with-param name="key" select="'MaxNumberOfPoints'"/>
        <xsl:with-param name="class" select="'number'"/>
      </xsl:call-template>
      <xsl:if test="$points and number($beams) &gt; 0">
        <tr><td class="key">Share of the pattern calibrated</td>
            <td class="number"><xsl:value-of select="format-number(100 * $points div $beams, '0.0')"/> %</td></tr>
      </xsl:if>
    </table>
    <xsl:if test="$points and number($needed) &gt; 0">
      <div class="bar">
        <div class="filled">
          <xsl:attribute name="style">
            <xsl:choose>
              <xsl:when test="number($points) &gt;= number($needed)">width: 100%</xsl:when>
              <xsl:otherwise>width: <xsl:value-of select="format-number(100 * $points div $needed, '0')"/>%</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
        </div>
      </div>
      <p class="note">
        <xsl:value-of select="$points"/> of the <xsl:value-of select="$needed"/> beams needed
        <xsl:choose>
          <xsl:when test="number($points) &gt;= number($needed)">(reached).</xsl:when>
          <xsl:otherwise>(not reached).</xsl:otherwise>
        </xsl:choose>
      </p>
    </xsl:if>
    <h2>Report values</h2>
    <xsl:call-template name="values"/>
    <xsl:apply-templates select="Container"/>
  </xsl:template>
</xsl:stylesheet>
