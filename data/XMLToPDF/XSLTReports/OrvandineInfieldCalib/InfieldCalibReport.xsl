<?xml version="1.0" encoding="UTF-8"?>
<!-- The in-field calibration report: the labels the report creator adds
     (IDS_INFIELDCAL_REPORT_*) head a summary of the run's outcome, the
     device, the frames and the final test; every value and stage follows as
     in the calibration report layout. Styles from InfieldCalibReport.css. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="../CalibrationReport/CalibrationReport.xsl"/>
  <xsl:variable name="report-css" select="'InfieldCalibReport.css'"/>

  <xsl:template name="label">
    <xsl:param name="key"/>
    <xsl:value-of select="/Container/Value[@name=$key]"/>
  </xsl:template>

  <xsl:template match="/">
    <xsl:variable name="title" select="/Container/Value[@name='IDS_INFIELDCAL_REPORT_TITLE']"/>
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title><xsl:value-of select="$title"/></title>
        <link rel="stylesheet" type="text/css" href="{$report-css}"/>
      </head>
      <body>
        <h1><xsl:value-of select="/Container/Value[@name='IDS_INFIELDCAL_REPORT_OVERALL_SUCCESS']"/> &#8212; <xsl:value-of select="$title"/></h1>
        <xsl:variable name="ok" select="/Container/Value[@name='OptimizationSuccesful']"/>
        <p>
          <xsl:attribute name="class">
            <xsl:choose>
              <xsl:when test="$ok = 'true' or $ok = '1'">outcome passed</xsl:when>
              <xsl:otherwise>outcome failed</xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
          <xsl:choose>
            <xsl:when test="$ok = 'true' or $ok = '1'"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_SUCCESS'"/></xsl:call-template></xsl:when>
            <xsl:otherwise><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_FAILED'"/></xsl:call-template></xsl:otherwise>
          </xsl:choose>
        </p>
        <table class="summary">
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_CALIB_OF'"/></xsl:call-template></td>
              <td><xsl:value-of select="/Container/Value[@name='DeviceId']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_QUARN_VERSION'"/></xsl:call-template></td>
              <td><xsl:value-of select="/Container/Value[@name='ProgramVersion']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_DATE'"/></xsl:call-template></td>
              <td><xsl:value-of select="/Container/Value[@name='Date']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_BOARD'"/></xsl:call-template></td>
              <td><xsl:value-of select="/Container/Value[@name='CalibrationBoardFile']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_OPERATOR'"/></xsl:call-template></td>
              <td><xsl:value-of select="/Container/Value[@name='Operator']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_BOARD_DIST'"/></xsl:call-template></td>
              <td class="number"><xsl:value-of select="/Container/Container[@name='FinalTest_Stats']/Value[@name='controlMarkerDistanceTrue']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_MEA_DIST'"/></xsl:call-template></td>
              <td class="number"><xsl:value-of select="/Container/Container[@name='FinalTest_Stats']/Value[@name='controlMarkerDistanceMea']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_DIFFERENCE'"/></xsl:call-template></td>
              <td class="number"><xsl:value-of select="/Container/Container[@name='FinalTest_Stats']/Value[@name='controlMarkerDistanceRMS']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_PLANARITY'"/></xsl:call-template></td>
              <td class="number"><xsl:value-of select="/Container/Value[@name='FinalTest_NormalizedRMS']"/></td></tr>
          <tr><td class="key"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_NUMFRAMES'"/></xsl:call-template></td>
              <td class="number"><xsl:value-of select="/Container/Value[@name='FinalTest_NumTriangulatedPtsComparison']"/></td></tr>
        </table>
        <xsl:apply-templates select="Container"/>
        <p class="signature"><xsl:call-template name="label"><xsl:with-param name="key" select="'IDS_INFIELDCAL_REPORT_SIGNATURE'"/></xsl:call-template></p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
